// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "link/NorJobParams.h"

#include <QtTest>

#include <vector>

namespace {

// Builds a record from a short list of regions. regionCount is the list's length, so callers must
// keep the list within the record's region array.
NorRegionTable table(std::initializer_list<NorRegion> regions)
{
    NorRegionTable t;
    t.regionCount = static_cast<std::int32_t>(regions.size());
    int i = 0;
    for (const NorRegion &r : regions)
        t.region[i++] = r;
    return t;
}

// 8 x 128 KiB
NorRegionTable uniform() { return table({{0x20000, 8}}); }
// 8 x 8 KiB, then 31 x 64 KiB
NorRegionTable bootBlocks() { return table({{0x2000, 8}, {0x10000, 31}}); }

using Walk = std::vector<NorBlock>;

// Records the blocks walkNorBlocks hands out, with a cancel callback that never cancels. With
// stopAt set, the visitor refuses the block after that many were recorded, and the refused block
// is not in the result. The default -1 matches no size, so the visitor accepts every block. The
// walk's return value goes to end if the caller passed one.
Walk walk(const NorJobParams &p, std::uint64_t *end = nullptr, int stopAt = -1)
{
    Walk seen;
    const std::uint64_t e = walkNorBlocks(p, [] { return false; }, [&](NorBlock b) {
        if (int(seen.size()) == stopAt)
            return false;
        seen.push_back(b);
        return true;
    });
    if (end)
        *end = e;
    return seen;
}

} // namespace

// QVariant carries the test rows' values, so these types must be declared to the meta-type system,
// at global scope, before addColumn and QFETCH use them.
Q_DECLARE_METATYPE(NorRegionTable)
Q_DECLARE_METATYPE(Walk)

bool operator==(const NorBlock &a, const NorBlock &b) { return a.address == b.address && a.size == b.size; }

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the rows for
// its namesake, which then runs once per row.
class TestNorParams : public QObject
{
    Q_OBJECT

private slots:
    void nextBoundary_data()
    {
        QTest::addColumn<NorRegionTable>("table");
        QTest::addColumn<quint32>("address");
        QTest::addColumn<quint32>("expected");
        QTest::newRow("start of first block") << uniform() << 0u << 0x20000u;
        QTest::newRow("last byte of first block") << uniform() << 0x1FFFFu << 0x20000u;
        QTest::newRow("on a boundary") << uniform() << 0x20000u << 0x40000u;
        // The table covers 0x100000 bytes; beyond it the last region's block size keeps setting
        // the step, here 0x20000.
        QTest::newRow("past the table") << uniform() << 0x100000u << 0x120000u;
        QTest::newRow("boot region") << bootBlocks() << 0x2000u << 0x4000u;
        // Region 1 ends at 8 x 0x2000 = 0x10000, which is also where its last block ends.
        QTest::newRow("last boot block to main region") << bootBlocks() << 0xE000u << 0x10000u;
        QTest::newRow("main region") << bootBlocks() << 0x10001u << 0x20000u;
        // Region 1 ends at 0x10000 and region 2 has no block size to step by, so the answer is the
        // "no boundary" value 0xFFFFFFFF.
        QTest::newRow("block size 0") << table({{0x2000, 8}, {0, 4}}) << 0x10000u << 0xFFFFFFFFu;
        QTest::newRow("zeroed record") << NorRegionTable{} << 0u << 0xFFFFFFFFu;
        // The block holding this address ends at 0x100000000, which leaves 0 in 32 bits.
        QTest::newRow("wraps at 32 bits") << uniform() << 0xFFFF0000u << 0x0u;
        // Region 3 is not in use: its blocks do not shorten region 2's stepping.
        NorRegionTable unused = bootBlocks();
        unused.region[2] = {0x100, 4};
        // If region 3 counted, its 0x100 step would give 0x300100 here.
        QTest::newRow("unused region ignored") << unused << 0x300000u << 0x310000u;
    }
    void nextBoundary()
    {
        // QFETCH looks a column up by the variable's name, and the type must match the one given
        // to addColumn. This local hides the table() helper.
        QFETCH(NorRegionTable, table);
        QFETCH(quint32, address);
        QFETCH(quint32, expected);
        QCOMPARE(nextBlockBoundary(table, address), expected);
    }

    void previousStart_data()
    {
        QTest::addColumn<NorRegionTable>("table");
        QTest::addColumn<quint32>("address");
        QTest::addColumn<quint32>("expected");
        QTest::newRow("first block of region 2") << bootBlocks() << 0x10000u << 0xE000u;
        // 0 is a valid block start, so "no previous block" has to be 0xFFFFFFFF.
        QTest::newRow("address 0") << bootBlocks() << 0u << 0xFFFFFFFFu;
        QTest::newRow("inside region 1 first block") << bootBlocks() << 0x1000u << 0xFFFFFFFFu;
        QTest::newRow("region 2 third block") << bootBlocks() << 0x30000u << 0x20000u;
        // The address is first taken back to its own block, 0x30000, and the answer is the block
        // before that one, not the start of its own.
        QTest::newRow("inside a block") << bootBlocks() << 0x30010u << 0x20000u;
        QTest::newRow("second boot block") << bootBlocks() << 0x2000u << 0x0u;
        // Past the table the last region's last block is the answer.
        QTest::newRow("far past the table") << uniform() << 0x400000u << 0xE0000u;
        QTest::newRow("one block past the table") << uniform() << 0x100000u << 0xE0000u;
        // The empty region 2 is skipped, so region 1's last block, 0xE000, is the answer.
        QTest::newRow("block size 0 in region 2") << table({{0x2000, 8}, {0, 4}}) << 0x10000u << 0xE000u;
        QTest::newRow("block size 0 in region 1") << table({{0, 8}}) << 0x10000u << 0xFFFFFFFFu;
    }
    void previousStart()
    {
        QFETCH(NorRegionTable, table);
        QFETCH(quint32, address);
        QFETCH(quint32, expected);
        QCOMPARE(previousBlockStart(table, address), expected);
    }

    void blockWalk_data()
    {
        QTest::addColumn<int>("chips");
        QTest::addColumn<NorRegionTable>("table");
        QTest::addColumn<quint32>("start");
        QTest::addColumn<quint32>("end");
        QTest::addColumn<Walk>("expected");
        QTest::addColumn<quint64>("endAddress");

        QTest::newRow("whole chip") << 1 << uniform() << 0u << 0x100000u
            << Walk{{0, 0x20000}, {0x20000, 0x20000}, {0x40000, 0x20000}, {0x60000, 0x20000},
                    {0x80000, 0x20000}, {0xA0000, 0x20000}, {0xC0000, 0x20000}, {0xE0000, 0x20000}}
            << quint64(0x100000);
        // The end is exclusive: the block starting at 0x60000 is not visited.
        QTest::newRow("inner range") << 1 << uniform() << 0x20000u << 0x60000u
            << Walk{{0x20000, 0x20000}, {0x40000, 0x20000}} << quint64(0x60000);
        QTest::newRow("two regions") << 1 << bootBlocks() << 0x8000u << 0x30000u
            << Walk{{0x8000, 0x2000}, {0xA000, 0x2000}, {0xC000, 0x2000}, {0xE000, 0x2000},
                    {0x10000, 0x10000}, {0x20000, 0x10000}}
            << quint64(0x30000);
        // A start inside a block passes that block over; an end inside one keeps it.
        QTest::newRow("unaligned range") << 1 << uniform() << 0x10000u << 0x50000u
            << Walk{{0x20000, 0x20000}, {0x40000, 0x20000}} << quint64(0x60000);
        QTest::newRow("no chips") << 0 << uniform() << 0u << 0x100000u << Walk{} << quint64(0);
        // With nothing to visit, the walk returns the range start.
        QTest::newRow("empty range") << 1 << uniform() << 0x40000u << 0x40000u << Walk{}
            << quint64(0x40000);
        // One chip's layout is 0x80000 + 0x40000 + 0x40000 = 0x100000 bytes, so the second chip
        // begins there with its small blocks again.
        QTest::newRow("second chip follows the first")
            << 2 << table({{0x10000, 8}, {0x20000, 2}, {0x40000, 1}}) << 0xC0000u << 0x140000u
            << Walk{{0xC0000, 0x40000}, {0x100000, 0x10000}, {0x110000, 0x10000},
                    {0x120000, 0x10000}, {0x130000, 0x10000}}
            << quint64(0x140000);
        // A region without a block size takes up no addresses, so region 3 starts at 0x4000, where
        // region 1 ended. The range end lies far past the array, and the walk returns the end of
        // the last block instead.
        QTest::newRow("zero-size region passed over") << 1 << table({{0x2000, 2}, {0, 3}, {0x4000, 1}})
            << 0u << 0xFFFFFFFFu << Walk{{0, 0x2000}, {0x2000, 0x2000}, {0x4000, 0x4000}}
            << quint64(0x8000);
    }
    void blockWalk()
    {
        QFETCH(int, chips);
        QFETCH(NorRegionTable, table);
        QFETCH(quint32, start);
        QFETCH(quint32, end);
        QFETCH(Walk, expected);
        QFETCH(quint64, endAddress);
        NorJobParams p;
        p.chipCount = chips;
        p.regions = table;
        p.rangeStart = start;
        p.rangeEnd = end;
        std::uint64_t e = 0;
        // This has to come before the check of e, because the call inside it fills e.
        QCOMPARE(walk(p, &e), expected);
        QCOMPARE(e, endAddress);
    }

    void walkStopsWhereTold()
    {
        NorJobParams p;
        p.chipCount = 1;
        p.regions = uniform();
        p.rangeEnd = 0x100000;
        std::uint64_t end = 0;
        QCOMPARE(walk(p, &end, 2).size(), size_t(2));
        QCOMPARE(end, quint64(0x40000)); // the block that stopped it

        // Cancelled after three blocks: the running address names the next one.
        int asked = 0;
        int visited = 0;
        // The first five questions answer no: chip, region and three blocks. The sixth comes
        // before the block at 0x60000 and cancels the walk.
        end = walkNorBlocks(p, [&] { return ++asked > 5; }, [&](NorBlock) { ++visited; return true; });
        QCOMPARE(visited, 3); // chip, region and first block each asked once
        QCOMPARE(end, quint64(0x60000));
    }

    void walkHugeLayoutDoesNotWrap()
    {
        // 16 MiB blocks on 32 chips reach past 4 GiB: the walk must end at the
        // range end rather than wrap round and visit address 0 again.
        NorJobParams p;
        p.chipCount = 32;
        // Each chip holds 16 x 16 MiB = 256 MiB, so 32 chips make 8 GiB.
        p.regions = table({{0x1000000, 16}});
        p.rangeEnd = 0xFFFFFFFF;
        const Walk seen = walk(p);
        // Below 4 GiB there is room for 256 blocks of 16 MiB, which is 16 of the 32 chips. The
        // last one starts at 0xFF000000 and is kept because the range end falls inside it.
        QCOMPARE(seen.size(), size_t(256));
        QCOMPARE(seen.back().address, 0xFF000000u);
    }

    void totals()
    {
        NorJobParams p;
        p.chipCount = 2;
        // 2^23 is 8 MiB, the same as the layout below: 64 KiB + 8064 KiB + 64 KiB.
        p.deviceSizeLog2 = 23;
        p.regions = table({{0x2000, 8}, {0x10000, 126}, {0x2000, 8}});
        QCOMPARE(norTotalBlocks(p), quint64(2 * 142));
        QCOMPARE(norLayoutBytes(p.regions), quint64(8u << 20));
        QCOMPARE(norArrayBytes(p), quint64(16u << 20));
        p.regions.regionCount = 2; // region 3 no longer counts
        // 8 + 126 = 134 blocks are left on each chip.
        QCOMPARE(norTotalBlocks(p), quint64(2 * 134));
    }
};

// These tests need no widgets, so the main function creates only a core application. The moc
// include below is needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestNorParams)
#include "tst_norparams.moc"
