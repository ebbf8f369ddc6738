// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

// Throughput of the programmer link's data path and of the simulated board.
//
//   bench_link                         wall-clock figures (MB/s) and modelled
//                                      hardware time
//   bench_link --fixed read|write [chunk bytes]
//                                      a fixed amount of work (16 MiB through
//                                      link + SimTransport + SimBoard + memory)
//                                      for instruction counting:
//     valgrind --tool=callgrind --collect-atstart=no bench_link --fixed read
//   Only the work itself is collected (setup is excluded), so the total of
//   "Collected" divided by 16 Mi is instructions per payload byte.
#include "link/ProgrammerLink.h"
#include "sim/MemoryDevice.h"
#include "sim/SimBoard.h"
#include "sim/SimTransport.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/CallgrindToggle.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t MiB = 1u << 20;
constexpr std::size_t FixedBytes = 16 * MiB;

double seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Decimal megabytes, unlike the binary MiB used for sizes: 16 MiB in 0.5 s gives 16.777216 / 0.5,
// about 33.6 MB/s. A zero duration yields 0 instead of a division by zero.
double mbps(std::size_t bytes, double secs)
{
    return secs > 0 ? double(bytes) / 1e6 / secs : 0;
}

// Swallows every command byte and answers every read with zeros.
class DiscardTransport : public BoardTransport
{
public:
    bool open() override { return true; }
    void close() override {}
    // Reporting the full length makes each write look complete, so the caller has nothing left to
    // resend.
    int bulkWrite(const std::uint8_t *, int length, unsigned) override { return length; }
    int bulkRead(std::uint8_t *data, int length, unsigned) override
    {
        // This fill is part of the time benchEncoding measures for reads.
        std::memset(data, 0, std::size_t(length));
        return length;
    }
};

// Member order matters: the transport's initializer uses the board, so the board has to be
// declared first.
struct SimRig
{
    std::shared_ptr<sim::SimBoard> board = std::make_shared<sim::SimBoard>();
    std::shared_ptr<sim::SimTransport> transport = std::make_shared<sim::SimTransport>(board);
    std::shared_ptr<sim::MemoryDevice> memory;
    ProgrammerLink link;

    // Takes bytes, while the x16 memory device is sized in 16-bit words: 16 MiB becomes 8388608
    // words.
    explicit SimRig(std::size_t bytes)
        : memory(std::make_shared<sim::MemoryDevice>(sim::MemoryDevice::Width::X16, std::uint32_t(bytes / 2)))
    {
        board->attach(memory);
        link.setTransport(transport);
        // The transport has to be set before this call. Failure ends the whole process, so a
        // constructed rig has an open link.
        if (!link.OpenBoard()) {
            std::fprintf(stderr, "simulated board did not open\n");
            std::exit(1);
        }
        link.SetBusConfig(BusConfig(0).withWide());
    }
};

// The second term steps by one every 512 bytes, so neighbouring 512-byte chunks differ and a
// swapped or shifted one shows in the comparison. Byte 1 is 131, byte 2 is 262 mod 256 = 6, byte
// 512 is 1 where byte 0 is 0. The sequence repeats after 512 * 256 bytes, which is 128 KiB.
std::vector<std::uint8_t> pattern(std::size_t n)
{
    std::vector<std::uint8_t> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = std::uint8_t(i * 131 + (i >> 9));
    return out;
}

// Writes `data` in wide chunks of `chunk` bytes, each at its own address, the
// way flash jobs write pages and buffers.
void writeThrough(ProgrammerLink &link, const std::uint8_t *data, std::size_t bytes, std::size_t chunk)
{
    // `chunk` must be even and divide `bytes`, since each pass hands over a full chunk, the last
    // one included. Addresses and counts are in 16-bit words: with 512-byte chunks the second pass
    // sets address 256 and runs 256 cycles.
    for (std::size_t at = 0; at < bytes; at += chunk) {
        link.SetAddress(std::uint32_t(at / 2), true);
        link.WriteCycles(std::uint32_t(chunk / 2), data + at);
    }
    // Callers stop the clock or compare the memory right after this function, so nothing may still
    // be waiting in the link.
    link.FlushCommands();
}

// Reads `bytes` in wide chunks, each collected by its own read-back, the way
// dump jobs read.
void readThrough(ProgrammerLink &link, std::uint8_t *data, std::size_t bytes, std::size_t chunk)
{
    for (std::size_t at = 0; at < bytes; at += chunk) {
        link.SetAddress(std::uint32_t(at / 2), true);
        link.ReadCycles(std::uint32_t(chunk / 2), data + at);
        // Collecting inside the loop means the data is complete on return, with no final flush as
        // in writeThrough.
        link.ReadBack();
    }
}

// Returns 0 when the data matches, 1 on a mismatch and 2 for bad arguments.
int runFixed(const std::string &what, std::size_t chunk)
{
    // The test for less than 2 comes first, so a zero chunk never reaches the modulo. As
    // FixedBytes is 2^24, the sizes that pass are the powers of two from 2 up: 4096 is accepted,
    // 1000 leaves a remainder of 216 and is refused.
    if (chunk < 2 || chunk % 2 != 0 || FixedBytes % chunk != 0) {
        std::fprintf(stderr, "chunk must be an even divisor of %zu\n", FixedBytes);
        return 2;
    }
    SimRig rig(FixedBytes);
    std::vector<std::uint8_t> data = pattern(FixedBytes);
    if (what == "write") {
        // The macro flips the collection state. Started with --collect-atstart=no, the first call
        // switches counting on and the second off, which keeps the rig, the pattern and the
        // comparison out of the total.
        CALLGRIND_TOGGLE_COLLECT;
        writeThrough(rig.link, data.data(), FixedBytes, chunk);
        CALLGRIND_TOGGLE_COLLECT;
        const bool stored = std::memcmp(rig.memory->cells().data(), data.data(), FixedBytes) == 0;
        std::printf("wrote %zu bytes in %zu-byte chunks: %s\n", FixedBytes, chunk, stored ? "stored" : "MISMATCH");
        return stored ? 0 : 1;
    }
    if (what == "read") {
        // Fills the memory directly instead of through the link, so the read run doesn't depend on
        // the write path.
        std::memcpy(rig.memory->data(), data.data(), FixedBytes);
        std::vector<std::uint8_t> back(FixedBytes);
        CALLGRIND_TOGGLE_COLLECT;
        readThrough(rig.link, back.data(), FixedBytes, chunk);
        CALLGRIND_TOGGLE_COLLECT;
        const bool same = back == data;
        std::printf("read %zu bytes in %zu-byte chunks: %s\n", FixedBytes, chunk, same ? "intact" : "MISMATCH");
        return same ? 0 : 1;
    }
    std::fprintf(stderr, "--fixed read|write [chunk bytes]\n");
    return 2;
}

// With a transport that does almost nothing, the time left is mainly the link's own. The two chunk
// sizes move the same total, in 524288 passes or 2048, so the gap between them shows the cost per
// chunk.
void benchEncoding()
{
    std::printf("Link encoding (transport discards writes, answers zeros):\n");
    auto transport = std::make_shared<DiscardTransport>();
    ProgrammerLink link;
    link.setTransport(transport);
    link.OpenBoard();
    link.SetBusConfig(BusConfig(0).withWide());

    const std::size_t total = 256 * MiB;
    // As long as the largest chunk below; every pass sends from its start, so the 256 MiB need no
    // buffer of that size.
    const std::vector<std::uint8_t> source = pattern(128 * 1024);
    for (std::size_t chunk : {std::size_t(512), std::size_t(128 * 1024)}) {
        const auto start = Clock::now();
        for (std::size_t done = 0; done < total; done += chunk) {
            link.SetAddress(std::uint32_t(done / 2), true);
            link.WriteCycles(std::uint32_t(chunk / 2), source.data());
        }
        // Flushed before the clock is read, so the figure covers all the encoded data.
        link.FlushCommands();
        std::printf("  WriteCycles, %6zu-byte chunks: %8.0f MB/s\n", chunk, mbps(total, seconds(start)));
    }
    std::vector<std::uint8_t> target(128 * 1024);
    for (std::size_t chunk : {std::size_t(512), std::size_t(128 * 1024)}) {
        const auto start = Clock::now();
        for (std::size_t done = 0; done < total; done += chunk) {
            link.SetAddress(std::uint32_t(done / 2), true);
            link.ReadCycles(std::uint32_t(chunk / 2), target.data());
            link.ReadBack();
        }
        std::printf("  ReadCycles + ReadBack, %6zu-byte chunks: %8.0f MB/s\n", chunk, mbps(total, seconds(start)));
    }
    link.CloseBoard();
}

// Feeds command bytes straight into the board, without link or transport, to time its interpreter
// and the memory device alone.
void benchBoard()
{
    std::printf("Simulated board alone (wide cycles, x16 memory device, stream fed in 1 MiB pieces):\n");
    const std::uint32_t cycles = 0xFFFF;
    sim::SimBoard board;
    auto memory = std::make_shared<sim::MemoryDevice>(sim::MemoryDevice::Width::X16, cycles);
    board.attach(memory);
    const std::uint8_t wide[] = {0x05, 0x10};
    board.receive(wide, sizeof wide);

    const std::uint8_t header[] = {0x02, 0x00, 0x00, 0x80, 0x03, 0xFF, 0xFF};
    const std::vector<std::uint8_t> data = pattern(cycles * 2);
    std::vector<std::uint8_t> stream;
    for (int i = 0; i < 16; ++i) {
        stream.insert(stream.end(), header, header + sizeof header);
        stream.insert(stream.end(), data.begin(), data.end());
    }
    // The stream holds 16 * (7 + 131070) = 2097232 bytes, so each round goes in as two pieces of 1
    // MiB and one of 80 bytes. The cuts fall inside commands, and the board has to carry its state
    // from one call to the next.
    const std::size_t rounds = 64;
    auto start = Clock::now();
    for (std::size_t r = 0; r < rounds; ++r)
        for (std::size_t at = 0; at < stream.size(); at += MiB)
            board.receive(stream.data() + at, std::min(MiB, stream.size() - at));
    // Counts payload only, without the 7 header bytes of each command.
    const std::size_t written = rounds * 16 * cycles * 2;
    std::printf("  write cycles: %8.0f MB/s of data\n", mbps(written, seconds(start)));

    const std::uint8_t readCommand[] = {0x02, 0x00, 0x00, 0x80, 0x04, 0xFF, 0xFF};
    std::vector<std::uint8_t> reads;
    for (int i = 0; i < 16; ++i)
        reads.insert(reads.end(), readCommand, readCommand + sizeof readCommand);
    std::vector<std::uint8_t> answers(16 * cycles * 2);
    start = Clock::now();
    for (std::size_t r = 0; r < rounds; ++r) {
        board.receive(reads.data(), reads.size());
        // Drained every round, with a buffer sized for exactly one round's 16 answers, so they
        // don't pile up over the 64 rounds.
        board.takeAnswers(answers.data(), answers.size());
    }
    std::printf("  read cycles:  %8.0f MB/s of data\n", mbps(rounds * 16 * cycles * 2, seconds(start)));
    // Checked once for both the write and the read part; an error is printed but leaves the exit
    // status alone.
    if (board.hasProtocolError())
        std::printf("  PROTOCOL ERROR: %s\n", board.protocolError().c_str());
}

void benchEndToEnd()
{
    std::printf("Link + SimTransport + SimBoard + memory, %zu MiB each way (period index 0):\n", FixedBytes / MiB);
    for (std::size_t chunk : {std::size_t(512), std::size_t(128 * 1024)}) {
        // A new rig for each chunk size starts with fresh memory and a fresh modelled clock.
        SimRig rig(FixedBytes);
        const std::vector<std::uint8_t> data = pattern(FixedBytes);
        auto start = Clock::now();
        writeThrough(rig.link, data.data(), FixedBytes, chunk);
        const double writeWall = seconds(start);
        const double writeModelled = rig.transport->modelledSeconds();
        std::vector<std::uint8_t> back(FixedBytes);
        start = Clock::now();
        readThrough(rig.link, back.data(), FixedBytes, chunk);
        const double readWall = seconds(start);
        // The modelled clock keeps running over both directions, so the write share is subtracted:
        // 2.0 s after writing and 3.5 s after reading gives 1.5 s for the read.
        const double readModelled = rig.transport->modelledSeconds() - writeModelled;
        std::printf("  %6zu-byte chunks: write %7.0f MB/s (modelled hardware %5.1f MB/s), "
                    "read %7.0f MB/s (modelled hardware %5.1f MB/s)%s\n",
                    chunk, mbps(FixedBytes, writeWall), mbps(FixedBytes, writeModelled), mbps(FixedBytes, readWall),
                    mbps(FixedBytes, readModelled), back == data ? "" : "  MISMATCH");
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--fixed") == 0) {
        // Base 0 accepts decimal, hex and octal, so 0x200 means 512. Text that isn't a number
        // gives 0, which selects the default below, just like a missing argument.
        const std::size_t chunk = argc >= 4 ? std::strtoul(argv[3], nullptr, 0) : 0;
        const std::string what = argv[2];
        return runFixed(what, chunk ? chunk : (what == "read" ? 128 * 1024 : 512));
    }
    benchEncoding();
    benchBoard();
    benchEndToEnd();
    return 0;
}
