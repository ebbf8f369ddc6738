// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "jobs/core/ChipIdJson.h"

#include "chips/ChipManufacturers.h"

#include <QJsonArray>

namespace {

// The digit count is a minimum: 0x7E with 4 digits gives "0x007E", while a longer value keeps all
// its digits. Upper case is applied before the prefix is joined on, so the "x" stays small.
QJsonValue hex(unsigned value, int digits)
{
    return QLatin1String("0x") + QString::number(value, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

// A default QJsonValue is null, so the key stays in the object and a reader can tell an unknown
// name from a field that does not apply.
QJsonValue nameOrNull(const QString &name)
{
    return name.isEmpty() ? QJsonValue() : QJsonValue(name);
}

// A time the chip states, or null.
QJsonValue stated(std::uint64_t value)
{
    // Zero stands for "not stated", for byte counts as well as times. The cast is needed because
    // QJsonValue takes signed 64-bit integers, not unsigned ones.
    return value ? QJsonValue(qint64(value)) : QJsonValue();
}

} // namespace

// The object grows in stages: "answered" is there in every case, the codes follow once the chip
// answered, and sizes, regions and times follow only with CFI data. Keys of a stage that was not
// reached are absent, not null, so readers should test "answered" and "cfi" first.
QJsonObject norIdentityJson(const NorIdentity &chip, bool wideBus)
{
    QJsonObject o{{QStringLiteral("answered"), chip.answered}};
    if (!chip.answered)
        return o;
    // Device codes are as wide as the bus, "0x227E" on 16 bits and "0x7E" on 8, while the
    // manufacturer code below keeps two digits on both.
    const int digits = wideBus ? 4 : 2;
    QJsonArray devices;
    for (std::uint16_t code : chip.deviceCodes)
        devices.append(hex(code, digits));
    // The mask keeps the same low byte that the cast for the name lookup keeps, so code and name
    // describe one value.
    o.insert(QStringLiteral("manufacturer"), hex(chip.manufacturer & 0xFF, 2));
    o.insert(QStringLiteral("manufacturer_name"), nameOrNull(jedecManufacturerName(std::uint8_t(chip.manufacturer))));
    o.insert(QStringLiteral("device"), devices);
    o.insert(QStringLiteral("cfi"), chip.cfi);
    if (!chip.cfi)
        return o;
    QJsonArray regions;
    for (const NorRegion &r : chip.regions)
        regions.append(QJsonObject{{QStringLiteral("block_size"), qint64(r.blockSize)},
                                   {QStringLiteral("blocks"), r.blockCount}});
    o.insert(QStringLiteral("device_size"), qint64(chip.deviceBytes()));
    // Written as it is, without stated(), so an interface code of 0 shows as 0 and not as null.
    o.insert(QStringLiteral("interface_code"), chip.interfaceCode);
    o.insert(QStringLiteral("regions"), regions);
    o.insert(QStringLiteral("write_buffer_bytes"), stated(chip.writeBufferBytes));
    o.insert(QStringLiteral("word_program_us"), stated(chip.wordProgramUs));
    o.insert(QStringLiteral("word_program_max_us"), stated(chip.wordProgramMaxUs));
    o.insert(QStringLiteral("buffer_write_us"), stated(chip.bufferWriteUs));
    o.insert(QStringLiteral("buffer_write_max_us"), stated(chip.bufferWriteMaxUs));
    o.insert(QStringLiteral("block_erase_ms"), stated(chip.blockEraseMs));
    o.insert(QStringLiteral("block_erase_max_ms"), stated(chip.blockEraseMaxMs));
    o.insert(QStringLiteral("chip_erase_ms"), stated(chip.chipEraseMs));
    o.insert(QStringLiteral("chip_erase_max_ms"), stated(chip.chipEraseMaxMs));
    return o;
}

QJsonObject norLayoutJson(const NorLayout &layout)
{
    QJsonArray regions;
    // The limit of 4 keeps the index in bounds whatever the count says; applyNorLayout() caps its
    // count at 4 too.
    for (int k = 0; k < layout.regions.regionCount && k < 4; ++k)
        regions.append(QJsonObject{{QStringLiteral("block_size"), qint64(layout.regions.region[k].blockSize)},
                                   {QStringLiteral("blocks"), layout.regions.region[k].blockCount}});
    // The size is held as an exponent: 23 gives 8388608 bytes. Widening the 1 before the shift
    // keeps sizes of 4 GiB and more from overflowing.
    return QJsonObject{{QStringLiteral("device_size"), qint64(std::uint64_t(1) << layout.deviceSizeLog2)},
                       {QStringLiteral("regions"), regions},
                       {QStringLiteral("buffered_max_bytes"), stated(std::uint64_t(layout.bufferedMaxBytes))},
                       {QStringLiteral("chips"), layout.chipCount > 0 ? QJsonValue(layout.chipCount) : QJsonValue()}};
}

QJsonObject nandIdentityJson(const NandIdentity &chip)
{
    QJsonArray id;
    for (std::uint8_t b : chip.id)
        id.append(hex(b, 2));
    // The raw ID bytes go in before the check, so they are kept even for a chip that did not count
    // as answering.
    QJsonObject o{{QStringLiteral("answered"), chip.answered}, {QStringLiteral("id"), id}};
    if (!chip.answered)
        return o;
    o.insert(QStringLiteral("manufacturer"), hex(chip.manufacturer(), 2));
    o.insert(QStringLiteral("manufacturer_name"), nameOrNull(jedecManufacturerName(chip.manufacturer())));
    o.insert(QStringLiteral("device"), hex(chip.device(), 2));
    o.insert(QStringLiteral("onfi"), chip.onfiSignature);
    if (chip.onfiSignature) {
        // The copy is counted from 0 and shown from 1, so 0 reads as 1; a negative value means no
        // copy and becomes null.
        o.insert(QStringLiteral("onfi_copy"), chip.onfiCopy >= 0 ? QJsonValue(chip.onfiCopy + 1) : QJsonValue());
        o.insert(QStringLiteral("onfi_manufacturer"), nameOrNull(chip.onfiManufacturer));
        o.insert(QStringLiteral("onfi_model"), nameOrNull(chip.onfiModel));
    }
    o.insert(QStringLiteral("geometry_known"), chip.geometryKnown);
    // Without a known geometry the size keys are left out, so they cannot be mistaken for real
    // values.
    if (!chip.geometryKnown)
        return o;
    o.insert(QStringLiteral("page_size"), qint64(chip.pageSize));
    o.insert(QStringLiteral("spare_size"), qint64(chip.spareSize));
    o.insert(QStringLiteral("pages_per_block"), qint64(chip.pagesPerBlock));
    o.insert(QStringLiteral("blocks_per_unit"), qint64(chip.blocksPerUnit));
    o.insert(QStringLiteral("units"), qint64(chip.units));
    o.insert(QStringLiteral("blocks"), qint64(chip.blockCount()));
    o.insert(QStringLiteral("bus_width"), chip.wideBus ? 16 : 8);
    return o;
}

// Plain counts, unlike the option set, where applyNandLayout() stores base-2 logarithms: 64 pages
// per block is 64 here and 6 there.
QJsonObject nandLayoutJson(const NandLayout &layout)
{
    return QJsonObject{{QStringLiteral("pages_per_block"), qint64(layout.pagesPerBlock)},
                       {QStringLiteral("blocks"), qint64(layout.blockCount)},
                       {QStringLiteral("big_block"), layout.bigBlock}};
}
