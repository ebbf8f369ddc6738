// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

// The chip map's costs with a pair of 2M-block chips (4M blocks), on the
// offscreen platform:
//   memory   the map's bytes, and the process's peak growth while it is built
//   apply    a job's updates reaching the window's map, worst case: every
//            block a state other than its neighbours', in batches as large
//            as the job sends
//   paint    one paint of the "Chip Map" page's cells at the top, the middle
//            and the end of the map
//   picture  the whole map drawn and encoded as PNG
// With "picture FILE.png" it draws instead the map of a NAND dump of a pair
// on the simulated board (blocks with the maker's mark, blocks that read
// unstably), the picture the README shows.
#include "bench/MapPicture.h"
#include "files/ChipMapPicture.h"
#include "jobs/nand/NandDumpThread.h"
#include "link/ProgrammerLink.h"
#include "sim/NandChip.h"
#include "sim/SimBoard.h"
#include "sim/SimTransport.h"
#include "ui/ChipMapView.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScrollBar>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

long peakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

constexpr std::uint32_t BlocksPerChip = 1u << 21;

// A dump of both chips of a simulated pair, 512 blocks of 32 small pages
// with their spare area, each block read three times.
int drawDumpPicture(const QString &path)
{
    constexpr std::uint32_t Blocks = 512;
    constexpr std::uint32_t Pages = 32;
    constexpr std::uint32_t PageBytes = 528;
    const sim::NandChip::Geometry geometry{Pages, Blocks, false};
    auto board = std::make_shared<sim::SimBoard>();
    auto nand1 = std::make_shared<sim::NandChip>(sim::NandChip::Lane::Nand1, geometry);
    auto nand2 = std::make_shared<sim::NandChip>(sim::NandChip::Lane::Nand2, geometry);
    board->attach(nand1);
    board->attach(nand2);
    // The maker's mark: the sixth spare byte of a block's first page.
    std::vector<std::uint8_t> marked(PageBytes, 0xFF);
    marked[512 + 5] = 0x00;
    for (std::uint32_t b : {37u, 301u, 302u})
        nand1->fillBlock(b, marked.data(), marked.size());
    for (std::uint32_t b : {5u, 444u})
        nand2->fillBlock(b, marked.data(), marked.size());
    for (std::uint32_t b : {120u, 121u, 390u})
        nand1->setUnstable(b);
    nand2->setUnstable(200);

    ProgrammerLink link;
    link.setTransport(std::make_shared<sim::SimTransport>(board));
    const NandJobParams params = rawPair(Pages, Blocks);
    CommonOptions options;
    options.Reads = 3;
    QTemporaryDir dir;
    return saveMapPicture(runToEnd(new NandDumpThread(link, dir.filePath(QStringLiteral("dump.bin")), options, params)),
                          path);
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "picture") == 0)
        return drawDumpPicture(QString::fromLocal8Bit(argv[2]));

    ChipMapView view;
    view.resize(480, 420);
    view.show();
    QCoreApplication::processEvents();

    const long before = peakKiB();
    QElapsedTimer timer;
    timer.start();
    view.startJob();
    ChipMapUpdate layout;
    layout.chips.push_back(nandMapLayout(1, BlocksPerChip, 0, 0x21000, 64));
    layout.chips.push_back(nandMapLayout(2, BlocksPerChip, 0, 0x21000, 64));
    view.applyUpdate(layout);
    int updates = 0;
    for (int chip = 1; chip <= 2; ++chip) {
        ChipMapBatch batch;
        for (std::uint32_t b = 0; b < BlocksPerChip; ++b) {
            batch.mark(chip, b, 1, b % 2 ? BlockState::Good : BlockState::Erased);
            if (batch.isFull()) {
                view.applyUpdate(batch.take());
                ++updates;
            }
        }
        view.applyUpdate(batch.take());
        ++updates;
    }
    const double applySeconds = timer.nsecsElapsed() / 1e9;
    const long grown = peakKiB() - before;

    std::size_t mapBytes = 0;
    for (const ChipMap::Chip &chip : view.map().chips())
        mapBytes += chip.states.capacity() * sizeof(BlockState);
    std::printf("row chipmap memory  %zu KiB map states for %u blocks, peak RSS +%ld KiB\n", mapBytes / 1024,
                2 * BlocksPerChip, grown);
    std::printf("row chipmap apply   %.3f s for %d updates of 4096 runs (%.1f us a update)\n", applySeconds, updates,
                applySeconds * 1e6 / updates);

    const ChipMapArea &area = view.area();
    QScrollBar *bar = area.verticalScrollBar();
    for (const double at : {0.0, 0.5, 1.0}) {
        bar->setValue(int(bar->maximum() * at));
        constexpr int Rounds = 50;
        timer.restart();
        for (int i = 0; i < Rounds; ++i)
            area.viewport()->repaint();
        std::printf("row chipmap paint   %.3f ms a paint of %dx%d at %.0f%% of %d rows\n",
                    timer.nsecsElapsed() / 1e6 / Rounds, area.viewport()->width(), area.viewport()->height(), at * 100,
                    int(area.grid().height() / area.grid().cellSize()));
    }

    timer.restart();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    const QImage picture = renderChipMap(view.map(), QStringLiteral("NAND dump"));
    const double renderSeconds = timer.nsecsElapsed() / 1e9;
    picture.save(&buffer, "PNG");
    std::printf("row chipmap picture %.3f s drawn, %.3f s with PNG: %dx%d, %lld KiB\n", renderSeconds,
                timer.nsecsElapsed() / 1e9, picture.width(), picture.height(), static_cast<long long>(png.size() / 1024));
    return 0;
}
