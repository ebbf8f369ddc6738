// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

// Decoding what NOR and NAND chips say about themselves: autoselect codes and
// CFI tables, classic NAND ID bytes and ONFI parameter pages, and what the
// tabs can take over from them.
#include "chips/CfiDecoder.h"
#include "jobs/core/ChipLayoutOptions.h"
#include "chips/NandIdentity.h"
#include "chips/NorCommandSet.h"
#include "chips/NorIdentity.h"

#include <QtTest>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// One erase region for cfiAnswer. The table stores the count less one and the size in units of 256
// bytes, so blockCount must be at least 1 and blockSize a multiple of 256; a remainder would be
// dropped by the division.
struct NorRegionSpec
{
    std::uint32_t blockSize;
    std::uint32_t blockCount;
};

// A CFI answer as QueryCfi delivers it (byte 0 is CFI offset 0x10).
Bytes cfiAnswer(unsigned sizeLog2, std::uint8_t interfaceCode, unsigned bufferLog2,
                const std::vector<NorRegionSpec> &regions)
{
    // Offsets not written below stay zero, and tests lean on that: the chip-erase fields at 0x22
    // and 0x26 read as "not stated" in norTimes, and the high bytes at 0x14 and 0x2B leave the low
    // bytes to give the value.
    Bytes q(256, 0);
    // Lets the code below use CFI offsets as the standard numbers them. The subtraction is
    // unsigned, so an offset under 0x10 would wrap and index far outside the vector.
    auto at = [&q](unsigned offset) -> std::uint8_t & { return q[offset - 0x10]; };
    at(0x10) = 'Q';
    at(0x11) = 'R';
    at(0x12) = 'Y';
    at(0x13) = 0x02;
    at(0x1B) = 0x27;
    at(0x1C) = 0x36;
    at(0x1F) = 0x04; // 16 us word program, max x2^4
    // Times are exponents: typical 2^6 = 64 us, and the 0x04 at 0x24 multiplies that by 2^4 for a
    // longest time of 1024 us. With no buffer both fields stay zero.
    at(0x20) = bufferLog2 ? 0x06 : 0;
    at(0x21) = 0x09; // 512 ms block erase, max x2^4
    at(0x23) = 0x04;
    at(0x24) = bufferLog2 ? 0x04 : 0;
    at(0x25) = 0x04;
    at(0x27) = std::uint8_t(sizeLog2);
    at(0x28) = interfaceCode;
    at(0x2A) = std::uint8_t(bufferLog2);
    at(0x2C) = std::uint8_t(regions.size());
    for (std::size_t k = 0; k < regions.size(); ++k) {
        // Region descriptors take four bytes and follow the region count directly. One region ends
        // at 0x30, which is why norCommandSets can put its primary table at 0x31.
        const unsigned base = 0x2D + 4 * unsigned(k);
        // For 128 blocks of 0x20000 bytes, blocks is 127 and is stored as 7F 00, and units is
        // 0x200 and is stored as 00 02, low byte first.
        const std::uint32_t blocks = regions[k].blockCount - 1;
        const std::uint32_t units = regions[k].blockSize / 256;
        at(base) = std::uint8_t(blocks);
        at(base + 1) = std::uint8_t(blocks >> 8);
        at(base + 2) = std::uint8_t(units);
        at(base + 3) = std::uint8_t(units >> 8);
    }
    return q;
}

// Fills the maker word and the three device words, where the second and third sit at 0x0E and
// 0x0F. Zeros in those two stand for a chip without extended codes, and the description then shows
// a single device code.
NorAutoselectAnswer autoselect(std::uint16_t manufacturer, std::array<std::uint16_t, 3> device)
{
    NorAutoselectAnswer a;
    a.word[0x00] = manufacturer;
    a.word[0x01] = device[0];
    a.word[0x0E] = device[1];
    a.word[0x0F] = device[2];
    return a;
}

// What a bus reads when no chip drives it: the same value at every autoselect address, so maker
// and device codes come out equal.
NorAutoselectAnswer uniform(std::uint16_t value)
{
    NorAutoselectAnswer a;
    std::fill(std::begin(a.word), std::end(a.word), value);
    return a;
}

// A parameter page of an 8-bit chip, with a valid CRC.
Bytes onfiPage(std::uint32_t page, std::uint16_t spare, std::uint32_t pagesPerBlock, std::uint32_t blocksPerLun,
               std::uint8_t luns, const char *maker, const char *model)
{
    Bytes p(256, 0);
    // Writes the low n bytes of v, least significant first, as ONFI stores its numbers. A page
    // size of 2048 lands at 80 as 00 08 00 00.
    auto put = [&p](std::size_t at, std::uint32_t v, unsigned n) {
        for (unsigned i = 0; i < n; ++i)
            p[at + i] = std::uint8_t(v >> (8 * i));
    };
    std::memcpy(p.data(), "ONFI", 4);
    put(4, 0x0002, 2);
    // Maker (12 bytes from 32) and model (20 bytes from 44) are padded with spaces and have no
    // terminator. The names passed in must fit: a longer maker would be overwritten by the model,
    // a longer model would spill past the blanks. The expected lines show the names without their
    // padding.
    std::memset(p.data() + 32, ' ', 32);
    std::memcpy(p.data() + 32, maker, std::strlen(maker));
    std::memcpy(p.data() + 44, model, std::strlen(model));
    put(80, page, 4);
    put(84, spare, 2);
    put(92, pagesPerBlock, 4);
    put(96, blocksPerLun, 4);
    p[100] = luns;
    // The CRC covers the 254 bytes before it, so it has to be written last. A field changed after
    // this step makes the copy count as damaged.
    put(254, onfiCrc16(p.data(), 254), 2);
    return p;
}

// Lays three copies of the page end to end and flips one bit in the first "damaged" ones, without
// renewing the CRC. The flipped byte lies in the blocks-per-unit field, so a decoder that accepted
// a damaged copy would also show a wrong block count: 1025 instead of 1024 for the first copy.
Bytes copies(const Bytes &page, int damaged)
{
    Bytes all;
    for (int c = 0; c < 3; ++c) {
        Bytes copy = page;
        if (c < damaged)
            copy[96 + c] ^= 0x01;
        all.insert(all.end(), copy.begin(), copy.end());
    }
    return all;
}

// The signature that lets decodeNandIdentity look at the parameter pages. The rows that pass other
// bytes, or none, expect onfiCopy to be -1.
const Bytes Onfi{'O', 'N', 'F', 'I'};

} // namespace

// Test columns are stored by meta-type, so the struct is declared here, at global scope and ahead
// of its first use in addColumn.
Q_DECLARE_METATYPE(NorAutoselectAnswer)

class TestChipIdentity : public QObject
{
    Q_OBJECT

private slots:
    // An empty whyNot means the layout must be accepted. Otherwise it is a fragment the refusal
    // has to contain, and the regions column is not looked at, so those rows carry 0. The line is
    // compared in both cases.
    void norChips_data()
    {
        QTest::addColumn<Bytes>("cfi");
        QTest::addColumn<NorAutoselectAnswer>("codes");
        QTest::addColumn<bool>("wide");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("whyNot"); // a word of the refusal, or empty
        QTest::addColumn<int>("regions");

        const NorAutoselectAnswer spansion128 = autoselect(0x0001, {0x227E, 0x2221, 0x2201});
        QTest::newRow("S29GL128N: 16 MiB x8/x16, 128 x 128 KiB, 32-byte buffer")
            << cfiAnswer(24, 2, 5, {{0x20000, 128}}) << spansion128 << true
            << "manufacturer 0x01 (AMD/Spansion), device 0x227E/0x2221/0x2201, 16 MiB x16, 128 × 128 KiB, "
               "buffer 32 bytes"
            << QString() << 1;
        // The same kind of codes as read over eight data lines: the description shows them with
        // two digits instead of four and names the bus x8. "wide" goes to the description alone;
        // decoding is not told the bus width.
        QTest::newRow("MX29GL128E on an 8-bit bus: byte codes")
            << cfiAnswer(24, 2, 6, {{0x20000, 128}}) << autoselect(0x00C2, {0x007E, 0x0021, 0x0001}) << false
            << "manufacturer 0xC2 (Macronix), device 0x7E/0x21/0x01, 16 MiB x8, 128 × 128 KiB, buffer 64 bytes"
            << QString() << 1;
        // 8 × 8 KiB + 126 × 64 KiB + 8 × 8 KiB is 64 + 8064 + 64 = 8192 KiB, which matches 2^23.
        // The sum has to be exact or norLayoutOf would refuse the row.
        QTest::newRow("boot blocks at both ends, no buffer, no extended codes")
            << cfiAnswer(23, 1, 0, {{0x2000, 8}, {0x10000, 126}, {0x2000, 8}})
            << autoselect(0x00EC, {0x2206, 0, 0}) << true
            << "manufacturer 0xEC (Samsung), device 0x2206, 8 MiB x16, 8 × 8 KiB + 126 × 64 KiB + 8 × 8 KiB, "
               "no write buffer"
            << QString() << 3;
        // Bytes of 0xFF hold no "QRY", so there is no table to read. The autoselect codes still
        // prove that a chip is there, and the refusal concerns the layout only.
        QTest::newRow("unknown maker, no CFI table")
            << Bytes(256, 0xFF) << autoselect(0x0042, {0x1234, 0, 0}) << true
            << "manufacturer 0x42 (unknown), device 0x1234, no CFI table" << "CFI" << 0;
        // 256 × 128 KiB does equal 2^25 bytes, so the table agrees with itself and the size alone
        // is the ground for refusing it.
        QTest::newRow("32 MiB is beyond the device sizes")
            << cfiAnswer(25, 2, 6, {{0x20000, 256}}) << spansion128 << true
            << "manufacturer 0x01 (AMD/Spansion), device 0x227E/0x2221/0x2201, 32 MiB x16, 256 × 128 KiB, "
               "buffer 64 bytes"
            << "32 MiB" << 0;
        QTest::newRow("five regions do not fit four")
            << cfiAnswer(20, 1, 0, {{0x2000, 8}, {0x8000, 2}, {0x10000, 14}, {0x8000, 2}, {0x2000, 8}})
            << spansion128 << true
            << "manufacturer 0x01 (AMD/Spansion), device 0x227E/0x2221/0x2201, 1 MiB x16, 8 × 8 KiB + 2 × 32 KiB + "
               "14 × 64 KiB + 2 × 32 KiB + 8 × 8 KiB, no write buffer"
            << "5" << 0;
        // 64 × 128 KiB makes 8 MiB while the size field says 2^24 = 16 MiB. The refusal must name
        // the sum that was found.
        QTest::newRow("regions that do not add up to the size")
            << cfiAnswer(24, 2, 5, {{0x20000, 64}}) << spansion128 << true
            << "manufacturer 0x01 (AMD/Spansion), device 0x227E/0x2221/0x2201, 16 MiB x16, 64 × 128 KiB, "
               "buffer 32 bytes"
            << "8 MiB" << 0;
    }
    // Runs a table and its codes through decoding, description and layout in turn. The description
    // is checked before the layout, because a chip the tabs cannot take over must still be
    // described correctly.
    void norChips()
    {
        QFETCH(Bytes, cfi);
        QFETCH(NorAutoselectAnswer, codes);
        QFETCH(bool, wide);
        QFETCH(QString, line);
        QFETCH(QString, whyNot);
        QFETCH(int, regions);

        const NorIdentity chip = decodeNorIdentity(codes, CfiTable(cfi.data(), cfi.size()));
        QVERIFY(chip.answered);
        QCOMPARE(describeNorIdentity(chip, wide), line);
        QString reason;
        const NorLayout layout = norLayoutOf(chip, &reason);
        // A refused chip ends here: what norLayoutOf returns beside a reason is not compared with
        // anything.
        if (!whyNot.isEmpty()) {
            QVERIFY2(reason.contains(whyNot), qPrintable(reason));
            return;
        }
        QVERIFY2(reason.isEmpty(), qPrintable(reason));
        QCOMPARE(layout.deviceSizeLog2, std::int32_t(chip.deviceSizeLog2));
        QCOMPARE(layout.regions.regionCount, regions);
        for (int k = 0; k < regions; ++k) {
            QCOMPARE(layout.regions.region[k].blockSize, chip.regions[k].blockSize);
            QCOMPARE(layout.regions.region[k].blockCount, chip.regions[k].blockCount);
        }
        // Ties the two ways a layout states its size together: the regions added up must equal two
        // to the power of deviceSizeLog2.
        QCOMPARE(norLayoutBytes(layout.regions), std::uint64_t(1) << layout.deviceSizeLog2);
        QCOMPARE(layout.bufferedMaxBytes, std::int32_t(chip.writeBufferBytes));
    }

    // Longest times are the typical exponent plus the multiplier exponent: 2^4 = 16 us and 2^(4+4)
    // = 256 us for a word, 2^9 = 512 ms and 2^(9+4) = 8192 ms for a block erase.
    void norTimes()
    {
        const Bytes cfi = cfiAnswer(24, 2, 6, {{0x20000, 128}});
        const NorIdentity chip = decodeNorIdentity(autoselect(1, {0x227E, 0x2221, 0x2201}), CfiTable(cfi.data(), cfi.size()));
        QCOMPARE(describeNorTimes(chip), QString("word program 16 us (max 256 us), buffer write 64 us (max 1024 us), "
                                                 "block erase 512 ms (max 8192 ms), chip erase not stated"));
        QCOMPARE(chip.blockEraseMaxMs, std::uint64_t(8192));
    }

    // The listing, the identification, the pacing and the erase limit are
    // views of one reading of the table: whatever it holds, sane or damaged,
    // they state the same sizes and times.
    void cfiViewsReadOneTable_data()
    {
        QTest::addColumn<QByteArray>("patch"); // pairs of CFI offset and value
        QTest::addColumn<quint32>("bufferBytes");
        QTest::addColumn<quint32>("blockEraseMaxMs");
        // Builds the array byte by byte, so zero values are kept as data. Values from 0x80 up may
        // turn negative as char; the reader casts them back to std::uint8_t before using them.
        auto patch = [](std::initializer_list<int> v) {
            QByteArray b;
            for (int x : v)
                b.append(char(x));
            return b;
        };
        QTest::newRow("as the chip states it") << patch({}) << 64u << 8192u;
        // The write-buffer size is a 16-bit field (0x2A-0x2B), n = its value.
        QTest::newRow("write buffer of 2^9") << patch({0x2A, 0x09, 0x2B, 0x00}) << 512u << 8192u;
        // Both bytes together make 0x0109, an exponent of 265. Reading the low byte alone would
        // give 2^9 = 512 as in the row above; the full field is expected to stop at 2^31.
        QTest::newRow("write buffer field beyond a byte") << patch({0x2A, 0x09, 0x2B, 0x01}) << (1u << 31) << 8192u;
        // 0x30 is 48, so the typical time alone is past 32 bits before the multiplier is added.
        // Expected is the 2^31 ceiling, not a wrapped shift.
        QTest::newRow("exponents no chip states") << patch({0x21, 0x30, 0x25, 0x30}) << 64u << (1u << 31);
        // 2^20 and 2^20 each fit in 32 bits, but the longest time is their product, 2^40. This
        // catches a limit applied to the two exponents separately.
        QTest::newRow("longest time beyond 32 bits") << patch({0x21, 0x14, 0x25, 0x14}) << 64u << (1u << 31);
        QTest::newRow("all ones") << patch({0x21, 0xFF, 0x25, 0xFF, 0x2A, 0xFF, 0x2B, 0xFF}) << (1u << 31) << (1u << 31);
    }
    // Patches one sound table and then asks each view for the same two figures, so a view that did
    // its own arithmetic or clamped differently would disagree with the expected columns.
    void cfiViewsReadOneTable()
    {
        QFETCH(QByteArray, patch);
        QFETCH(quint32, bufferBytes);
        QFETCH(quint32, blockEraseMaxMs);
        Bytes cfi = cfiAnswer(24, 2, 6, {{0x20000, 128}});
        // Takes the patch two bytes at a time; the bound i + 1 leaves a lone last byte unread. The
        // offset loses 0x10 because the answer starts there.
        for (int i = 0; i + 1 < patch.size(); i += 2)
            cfi[std::uint8_t(patch[i]) - 0x10] = std::uint8_t(patch[i + 1]);
        const CfiTable table(cfi.data(), cfi.size());
        QCOMPARE(table.writeBufferBytes(), bufferBytes);
        QCOMPARE(table.blockErase.longest(), blockEraseMaxMs);

        const NorIdentity chip = decodeNorIdentity(autoselect(1, {0x227E, 0x2221, 0x2201}), table);
        QCOMPARE(chip.writeBufferBytes, bufferBytes);
        QCOMPARE(chip.blockEraseMaxMs, std::uint64_t(blockEraseMaxMs));
        const QStringList listing = decodeCfi(table);
        QVERIFY(listing.contains(QString(" - Maximum number of bytes for buffered write = %1").arg(bufferBytes)));
        // The listing gives whole seconds by integer division, so 8192 ms appears as 8s and the
        // 2^31 ceiling as 2147483s.
        QVERIFY(listing.contains(QString(" - Maximum timeout per block erase = %1s").arg(blockEraseMaxMs / 1000)));
        QCOMPARE(cfiChipTiming(table).blockEraseMaxMs, blockEraseMaxMs);
        // Twice the longest erase plus 500 ms, cut at the cap: 8192 ms gives 16884 ms before the
        // cap is applied. The widening to 64 bits comes before the doubling, since 2 × 2^31 would
        // wrap to zero in 32 bits.
        const qint64 limit = std::min<qint64>(2 * qint64(blockEraseMaxMs) + 500, MaxCfiEraseTimeLimit.count());
        QCOMPARE(qint64(cfiEraseTimeLimit(table).count()), limit);
        // The board waits out each program operation: never longer than the cap.
        QVERIFY(cfiChipTiming(table).bufferProgramMaxUs <= MaxCfiProgramTimeUs);
    }

    // An empty socket reads all ones, all zeros or, with bus hold, the last
    // command the board drove: nothing answered, whatever the CFI bytes.
    void norNothingAnswers_data()
    {
        // "value" is repeated over the autoselect words and "cfiFill" over the CFI bytes. They
        // differ in the bus-hold row because the two reads follow different commands, 0x90 for
        // autoselect and 0x98 for the CFI query.
        QTest::addColumn<std::uint16_t>("value");
        QTest::addColumn<std::uint8_t>("cfiFill");
        QTest::newRow("all ones") << std::uint16_t(0xFFFF) << std::uint8_t(0xFF);
        QTest::newRow("all zeros") << std::uint16_t(0x0000) << std::uint8_t(0x00);
        QTest::newRow("the autoselect command held on the bus") << std::uint16_t(0x0090) << std::uint8_t(0x98);
    }
    void norNothingAnswers()
    {
        QFETCH(std::uint16_t, value);
        QFETCH(std::uint8_t, cfiFill);
        const Bytes cfi(256, cfiFill);
        QVERIFY(!decodeNorIdentity(uniform(value), CfiTable(cfi.data(), cfi.size())).answered);
        // A CFI table alone is enough to tell a chip is there.
        const Bytes good = cfiAnswer(24, 2, 6, {{0x20000, 128}});
        // The codes are the same meaningless ones as above, so the sound table alone turns the
        // verdict round.
        QVERIFY(decodeNorIdentity(uniform(value), CfiTable(good.data(), good.size())).answered);
    }

    // The command set comes from CFI offset 0x13; an Intel/Sharp table's
    // first protection register field is read from its primary table.
    void norCommandSets_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("set");
        QTest::addColumn<QString>("name");
        QTest::newRow("Intel/Sharp extended") << 0x0001 << int(NorCommandSet::Intel) << "Intel/Sharp extended (0x0001)";
        QTest::newRow("AMD/Fujitsu") << 0x0002 << int(NorCommandSet::Amd) << "AMD/Fujitsu standard (0x0002)";
        QTest::newRow("Intel standard") << 0x0003 << int(NorCommandSet::Intel) << "Intel standard (0x0003)";
        // 0x0100 has its low byte zero. If the two bytes were read in the wrong order it would
        // become 0x0001 and pass for Intel/Sharp.
        QTest::newRow("another") << 0x0100 << int(NorCommandSet::Unknown) << "unknown (0x0100)";
    }
    // Plants the same primary table behind each command set code and checks that its protection
    // field is picked up for the Intel sets alone; for the others the bytes are there but must not
    // be interpreted.
    void norCommandSets()
    {
        QFETCH(int, code);
        QFETCH(int, set);
        QFETCH(QString, name);
        Bytes q = cfiAnswer(23, 2, 5, {{0x20000, 64}});
        q[0x13 - 0x10] = std::uint8_t(code);
        q[0x14 - 0x10] = std::uint8_t(code >> 8);
        // Address of the primary table, low byte; the high byte at 0x16 is still zero, which makes
        // it 0x0031.
        q[0x15 - 0x10] = 0x31;
        // Placed at 0x31, the byte at index 15 falls on CFI offset 0x40. There the field begins:
        // lock address 80 00, then the exponents 4 and 3.
        const Bytes pri{'P', 'R', 'I', '1', '3', 0x66, 0, 0, 0, 1, 3, 0, 0x33, 0xC0, 1, 0x80, 0x00, 4, 3};
        std::copy(pri.begin(), pri.end(), q.begin() + 0x31 - 0x10);
        const CfiTable table(q.data(), q.size());
        QCOMPARE(int(norCommandSetOf(table)), set);
        QCOMPARE(describeNorCommandSet(table.primaryCommandSet), name);
        QCOMPARE(table.hasProtectionField, set == int(NorCommandSet::Intel));
        if (table.hasProtectionField) {
            // 0x80 is the lock word's address; the sizes are exponents, so the chip states 2^4 =
            // 16 factory bytes and 2^3 = 8 user bytes.
            QCOMPARE(int(table.protectionField.lockAddress), 0x80);
            QCOMPARE(int(table.protectionField.factoryBytesLog2), 4);
            QCOMPARE(int(table.protectionField.userBytesLog2), 3);
        }
        // Cut short before the field: no field, the command set still read.
        const CfiTable cut(q.data(), 0x40 - 0x10);
        // The shortened table holds offsets 0x10 to 0x3F, ending just before the lock address at
        // 0x40. The command set at 0x13 is well inside it.
        QVERIFY(!cut.hasProtectionField);
        QCOMPARE(int(norCommandSetOf(cut)), set);
        // No table at all: the AMD/JEDEC set as always.
        QCOMPARE(int(norCommandSetOf(CfiTable())), int(NorCommandSet::Amd));
    }

    // Bit 0x80 is set in all rows and by itself reports nothing. The others add up: 0x92 is 0x80 +
    // 0x10 + 0x02, a program failure on a locked block.
    void intelStatusNames_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("errors");
        QTest::newRow("ready") << 0x80 << QStringList();
        QTest::newRow("program failure") << 0x90 << QStringList{"program failure"};
        QTest::newRow("erase failure") << 0xA0 << QStringList{"erase failure"};
        // 0x20 and 0x10 together mean one sequence error and replace the separate erase and
        // program failures.
        QTest::newRow("sequence") << 0xB0 << QStringList{"command sequence error"};
        QTest::newRow("locked") << 0x92 << QStringList{"block locked", "program failure"};
        QTest::newRow("VPP low") << 0xA8 << QStringList{"programming voltage (VPP) low", "erase failure"};
    }
    void intelStatusNames()
    {
        QFETCH(int, status);
        QFETCH(QStringList, errors);
        // The lists are compared with their order, so the cause (lock, VPP) has to come before the
        // failure it led to.
        QCOMPARE(intelStatusErrors(std::uint8_t(status)), errors);
    }

    // Changes one property at a time against chip a: first the second device word, then the region
    // list. Either difference must be enough to make it another chip.
    void norChipsCompared()
    {
        const Bytes cfi = cfiAnswer(23, 1, 6, {{0x20000, 64}});
        const NorIdentity a = decodeNorIdentity(autoselect(1, {0x227E, 0x220C, 0x2201}), CfiTable(cfi.data(), cfi.size()));
        QVERIFY(sameNorChip(a, a));
        const NorIdentity otherCode = decodeNorIdentity(autoselect(1, {0x227E, 0x2210, 0x2201}), CfiTable(cfi.data(), cfi.size()));
        QVERIFY(!sameNorChip(a, otherCode));
        // 8 × 8 KiB + 127 × 64 KiB is again 8 MiB, so size, codes and buffer match chip a and the
        // regions are the one difference.
        const Bytes boot = cfiAnswer(23, 1, 6, {{0x2000, 8}, {0x10000, 127}});
        const NorIdentity otherLayout = decodeNorIdentity(autoselect(1, {0x227E, 0x220C, 0x2201}), CfiTable(boot.data(), boot.size()));
        QVERIFY(!sameNorChip(a, otherLayout));
    }

    // onfiCopy is the index of the parameter page copy that was used, or -1 when the geometry came
    // from the ID bytes or stayed unknown. bigBlock is not checked in rows with a refusal.
    void nandChips_data()
    {
        QTest::addColumn<Bytes>("id");
        QTest::addColumn<Bytes>("signature");
        QTest::addColumn<Bytes>("pages");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("onfiCopy");
        QTest::addColumn<QString>("whyNot"); // a word of the refusal, or empty
        QTest::addColumn<bool>("bigBlock");

        const Bytes k9f1g08{0xEC, 0xF1, 0x00, 0x95, 0x41};
        const QString k9f1g08Geometry = "2048 + 64 bytes per page, 64 pages per block, 1024 blocks";
        // Classic ID bytes, among them the chips of the predefined presets.
        QTest::newRow("K9F1G08U0A (dual NAND preset)")
            << Bytes{0xEC, 0xF1, 0x80, 0x15, 0x40} << Bytes(4, 0xEC) << Bytes()
            << "manufacturer 0xEC (Samsung), device 0xF1, " + k9f1g08Geometry << -1 << QString() << true;
        QTest::newRow("K9F1G08U0B (dual NAND preset)")
            << Bytes{0xEC, 0xF1, 0x00, 0x95, 0x40} << Bytes() << Bytes()
            << "manufacturer 0xEC (Samsung), device 0xF1, " + k9f1g08Geometry << -1 << QString() << true;
        // Two ID bytes must do: for small-page chips the geometry follows from the device code.
        // 512 × 32 × 1024 makes 16 MiB.
        QTest::newRow("HY27US08281A (small-page preset)")
            << Bytes{0xAD, 0x73} << Bytes() << Bytes()
            << "manufacturer 0xAD (Hynix), device 0x73, 512 + 16 bytes per page, 32 pages per block, 1024 blocks"
            << -1 << QString() << false;
        // Read as on a large-page chip, the fourth byte 0xBD would mean 2 KiB pages. The expected
        // 512 bytes show that the device code decides first.
        QTest::newRow("K9F5608U0D: 32 MiB of small pages")
            << Bytes{0xEC, 0x75, 0xA5, 0xBD} << Bytes() << Bytes()
            << "manufacturer 0xEC (Samsung), device 0x75, 512 + 16 bytes per page, 32 pages per block, 2048 blocks"
            << -1 << QString() << false;
        QTest::newRow("K9F2G08U0A: 2 Gbit")
            << Bytes{0xEC, 0xDA, 0x10, 0x95, 0x44} << Bytes() << Bytes()
            << "manufacturer 0xEC (Samsung), device 0xDA, 2048 + 64 bytes per page, 64 pages per block, 2048 blocks"
            << -1 << QString() << true;
        QTest::newRow("K9GAG08U0M: 4 KiB pages the lists cannot hold")
            << Bytes{0xEC, 0xD5, 0x14, 0xB6, 0x74} << Bytes() << Bytes()
            << "manufacturer 0xEC (Samsung), device 0xD5, 4096 + 128 bytes per page, 128 pages per block, "
               "4096 blocks"
            << -1 << "4096 + 128" << false;
        // The fourth byte 0x55 differs from the 0x15 of the first row in bit 6 alone, the bus
        // width. The geometry is therefore the same, and the refusal is for the width.
        QTest::newRow("K9F1G16U0A: 16 bits wide")
            << Bytes{0xEC, 0xC1, 0x80, 0x55, 0x40} << Bytes() << Bytes()
            << "manufacturer 0xEC (Samsung), device 0xC1, 2048 + 64 bytes per page, 64 pages per block, "
               "1024 blocks, 16-bit bus"
            << -1 << "16-bit" << false;
        QTest::newRow("unknown device code")
            << Bytes{0x2C, 0x01, 0x02, 0x03} << Bytes() << Bytes()
            << "manufacturer 0x2C (Micron), device 0x01, geometry unknown" << -1 << "unknown" << false;

        // ONFI: the first copy whose CRC holds decides; the ID bytes only
        // when none does.
        const Bytes page = onfiPage(2048, 64, 64, 1024, 1, "SAMSUNG", "K9F1G08U0E");
        // The page states the same geometry as the ID bytes, so what tells the two sources apart
        // is the ONFI name in the line and the copy number.
        const QString onfiLine = "manufacturer 0xEC (Samsung), device 0xF1, ONFI SAMSUNG K9F1G08U0E, " + k9f1g08Geometry;
        QTest::newRow("ONFI, good first copy") << k9f1g08 << Onfi << copies(page, 0) << onfiLine << 0 << QString() << true;
        QTest::newRow("ONFI, first copy damaged") << k9f1g08 << Onfi << copies(page, 1) << onfiLine << 1 << QString() << true;
        QTest::newRow("ONFI, two copies damaged") << k9f1g08 << Onfi << copies(page, 2) << onfiLine << 2 << QString() << true;
        QTest::newRow("ONFI, every copy damaged: the ID bytes decide")
            << k9f1g08 << Onfi << copies(page, 3)
            << "manufacturer 0xEC (Samsung), device 0xF1, " + k9f1g08Geometry << -1 << QString() << true;
        // The page is intact but contradicts the ID bytes (32 pages, 4096 blocks), so using it in
        // spite of the missing signature would change the line.
        QTest::newRow("ONFI page without a signature is not looked at")
            << k9f1g08 << Bytes(4, 0xEC) << copies(onfiPage(2048, 64, 32, 4096, 1, "X", "Y"), 0)
            << "manufacturer 0xEC (Samsung), device 0xF1, " + k9f1g08Geometry << -1 << QString() << true;
        // The page counts blocks per unit: 2048 × 2 units gives the 4096 in the line.
        QTest::newRow("ONFI, two units of 4 KiB pages")
            << Bytes{0x2C, 0x68, 0x04, 0x46, 0x89} << Onfi
            << copies(onfiPage(4096, 224, 128, 2048, 2, "MICRON", "MT29F32G08CBABA"), 0)
            << "manufacturer 0x2C (Micron), device 0x68, ONFI MICRON MT29F32G08CBABA, 4096 + 224 bytes per page, "
               "128 pages per block, 4096 blocks in 2 units"
            << 0 << "4096 + 224" << false;
        QTest::newRow("ONFI, 3000 blocks is not a power of two")
            << k9f1g08 << Onfi << copies(onfiPage(2048, 64, 64, 3000, 1, "SAMSUNG", "K9F1G08U0E"), 0)
            << "manufacturer 0xEC (Samsung), device 0xF1, ONFI SAMSUNG K9F1G08U0E, 2048 + 64 bytes per page, "
               "64 pages per block, 3000 blocks"
            << 0 << "3000" << false;
    }
    // The copy number is checked before the refusal branch, so it also holds for chips whose
    // layout is then turned down.
    void nandChips()
    {
        QFETCH(Bytes, id);
        QFETCH(Bytes, signature);
        QFETCH(Bytes, pages);
        QFETCH(QString, line);
        QFETCH(int, onfiCopy);
        QFETCH(QString, whyNot);
        QFETCH(bool, bigBlock);

        const NandIdentity chip = decodeNandIdentity(id, signature, pages);
        QVERIFY(chip.answered);
        QCOMPARE(describeNandIdentity(chip), line);
        QCOMPARE(chip.onfiCopy, onfiCopy);
        QString reason;
        const NandLayout layout = nandLayoutOf(chip, &reason);
        if (!whyNot.isEmpty()) {
            QVERIFY2(reason.contains(whyNot), qPrintable(reason));
            return;
        }
        QVERIFY2(reason.isEmpty(), qPrintable(reason));
        QCOMPARE(layout.bigBlock, bigBlock);
        QCOMPARE(layout.pagesPerBlock, chip.pagesPerBlock);
        QCOMPARE(std::uint64_t(layout.blockCount), chip.blockCount());
    }

    // A layout goes into the option set through its rules: regions the chip
    // lacks are turned off, the ones it has on, and what the chip does not
    // state stays as it was.
    void layoutIntoOptions_data()
    {
        QTest::addColumn<int>("regionsBefore");
        QTest::addColumn<int>("regionsAfter");
        QTest::addColumn<int>("buffer");
        QTest::newRow("one region to three") << 1 << 3 << 64;
        QTest::newRow("four regions to one") << 4 << 1 << 32;
        QTest::newRow("two to four, no buffer stated") << 2 << 4 << 0;
    }
    // Starts from options that already hold other values, applies a NOR and a NAND layout, and
    // checks both what changed and what had to stay.
    void layoutIntoOptions()
    {
        QFETCH(int, regionsBefore);
        QFETCH(int, regionsAfter);
        QFETCH(int, buffer);
        OptionSet set = defaultOptionSet();
        setOption(set, OptionKey::NorChipCount, 2);
        // Option value 3 is stored as 8 bytes. The row without a stated buffer expects to find
        // that 8 again at the end.
        setOption(set, OptionKey::NorBufferedMaxBytes, 3);
        // Region 1 has no switch here, so index 0 belongs to region 2; hence the n - 2 below.
        const OptionKey enable[] = {OptionKey::NorRegion2Enabled, OptionKey::NorRegion3Enabled,
                                    OptionKey::NorRegion4Enabled};
        for (int n = 2; n <= regionsBefore; ++n)
            QVERIFY(setOption(set, enable[n - 2], 1));
        QCOMPARE(norRegionsInUse(set.nor.regions), regionsBefore);

        NorLayout layout;
        layout.deviceSizeLog2 = 22;
        layout.regions.regionCount = regionsAfter;
        // The regions need not add up to the 4 MiB device size, since applying a layout is tested
        // here and not judging one. Counts of k + 2 differ from region to region, so a mix-up
        // would show.
        const std::uint32_t sizes[] = {0x2000, 0x10000, 0x8000, 0x2000};
        for (int k = 0; k < regionsAfter; ++k)
            layout.regions.region[k] = NorRegion{sizes[k], k + 2};
        layout.bufferedMaxBytes = buffer;
        applyNorLayout(set, layout);

        QCOMPARE(set.nor.deviceSizeLog2, 22);
        QCOMPARE(set.nor.chipCount, 2);
        QCOMPARE(norRegionsInUse(set.nor.regions), regionsAfter);
        for (int k = 0; k < regionsAfter; ++k) {
            QCOMPARE(set.nor.regions.region[k].blockSize, sizes[k]);
            QCOMPARE(set.nor.regions.region[k].blockCount, k + 2);
        }
        QCOMPARE(set.nor.bufferedMaxBytes, buffer ? buffer : 8);
        // The range end follows the new size over both chips: 2 × 2^22 = 8 MiB. The chip count of
        // 2 is the one set beforehand, as a layout does not state it.
        QCOMPARE(set.nor.rangeEnd, 2u << 22);

        NandLayout nand{64, 2048, true};
        applyNandLayout(set, 1, nand);
        QCOMPARE(set.nand.chip[1].pagesPerBlock, 64u);
        QCOMPARE(set.nand.chip[1].blockCount, 2048u);
        QCOMPARE(set.nand.chip[1].bigBlock, 1u);
        // A NAND range end is the last block itself, so 2048 blocks end at 2047, whereas the NOR
        // end above is one past the last byte.
        QCOMPARE(set.nand.chip[1].blockEnd, 2047u);
        QCOMPARE(set.nand.chip[0].blockCount, defaultOptionSet().nand.chip[0].blockCount);
    }

    void nandNothingAnswers_data()
    {
        QTest::addColumn<Bytes>("id");
        QTest::newRow("all ones") << Bytes(8, 0xFF);
        QTest::newRow("all zeros") << Bytes(8, 0x00);
        QTest::newRow("nothing read") << Bytes();
    }
    // Signature and parameter pages are valid on purpose: they must not vouch for a chip whose ID
    // bytes say nothing. NOR differs here, where a sound CFI table alone counts as an answer.
    void nandNothingAnswers()
    {
        QFETCH(Bytes, id);
        const NandIdentity chip = decodeNandIdentity(id, Onfi, copies(onfiPage(2048, 64, 64, 1024, 1, "A", "B"), 0));
        QVERIFY(!chip.answered);
        QVERIFY(!chip.geometryKnown);
    }
};

// Runs the slots under a core application without a GUI. The moc file is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestChipIdentity)
#include "tst_chipidentity.moc"
