// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "chips/EccLayout.h"

#include "chips/BchCodec.h"
#include "chips/HammingEcc.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <stdexcept>

namespace {

// Describes how a NAND page stores its ECC, from built-in tables, a name or JSON, and uses that
// description to check, repair, encode and rank raw pages. The builders choose the codec, fix the
// width of a step's code and then place the code bytes, because placement is computed from that
// width. Page work goes step by step: gatherCode turns stored code bytes into the codec's form,
// decodeStep corrects a copy, and scatterCode converts codes back for storage. scoreLayouts runs
// checkPage with each candidate and sorts the results.
QString tr(const char *text)
{
    return QCoreApplication::translate("EccLayout", text);
}

// Swaps nibbles, then bit pairs, then single bits: 0x12 becomes 0x21, 0x84 and at last 0x48.
// Applying it twice gives the byte back, so the same function serves reading and writing.
std::uint8_t reversed(std::uint8_t b)
{
    b = static_cast<std::uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<std::uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return static_cast<std::uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// Fields not set here keep the defaults of EccLayout, which describe a Hamming code: 256-byte
// steps, 3 code bytes, strength 1. The Hamming layouts rely on this and set only their positions
// and marker.
EccLayout blankLayout(const QByteArray &name, std::uint32_t dataBytes, std::uint32_t spareBytes)
{
    EccLayout layout;
    layout.name = name;
    layout.dataBytes = dataBytes;
    layout.spareBytes = spareBytes;
    return layout;
}

bool allErased(const std::uint8_t *bytes, std::size_t count)
{
    return std::all_of(bytes, bytes + count, [](std::uint8_t b) { return b == 0xFF; });
}

// Counts the bits that differ from the erased state: 0xF7 has seven ones and adds 1.
int zeroBits(const std::uint8_t *bytes, std::size_t count)
{
    int zeros = 0;
    for (std::size_t i = 0; i < count; ++i)
        zeros += 8 - __builtin_popcount(bytes[i]);
    return zeros;
}

// The field Linux picks for a step: the smallest that numbers its bits.
int fieldFor(std::uint32_t stepBytes)
{
    int m = 0;
    // A 512-byte step has 4096 bits, which takes 13 shifts to reach 0, so m is 13; a 1024-byte
    // step gives 14. Counting the bits of 4096 itself, not of 4095, leaves positions over for the
    // code bits.
    for (std::uint32_t bits = 8 * stepBytes; bits; bits >>= 1)
        ++m;
    return m;
}

// Needs layout.stepBytes set beforehand. On failure codec, strength and codeBytes stay as they
// were, but layout.bch may already hold the new codec, so a layout that failed here must not be
// used.
bool makeBch(EccLayout &layout, int m, std::uint32_t strength, QString *error)
{
    try {
        layout.bch = std::make_shared<BchCodec>(m, static_cast<int>(strength));
    } catch (const std::invalid_argument &) {
        *error = tr("no BCH code corrects %1 bits in steps of %2 bytes").arg(strength).arg(layout.stepBytes);
        return false;
    }
    if (layout.stepBytes > layout.bch->maxDataBytes()) {
        *error = tr("a BCH code over GF(2^%1) cannot hold steps of %2 bytes").arg(m).arg(layout.stepBytes);
        return false;
    }
    layout.codec = EccLayout::Codec::Bch;
    layout.strength = strength;
    layout.codeBytes = static_cast<std::uint32_t>(layout.bch->codeBytes());
    return true;
}

// The mask Linux XORs into every code: the inverse of an erased step's code.
std::vector<std::uint8_t> erasedStepMask(const EccLayout &layout)
{
    // If an erased step's code byte is 0x35, its mask is 0xCA, and a stored 0xFF XORed with 0xCA
    // gives 0x35 back. Code bytes past the codec's own stay 0 here and get the mask 0xFF.
    // Reversing 0xFF changes nothing, so one mask serves both bit orders.
    std::vector<std::uint8_t> ones(layout.stepBytes, 0xFF), mask(layout.codeBytes, 0);
    if (layout.codec == EccLayout::Codec::Bch)
        layout.bch->encode(ones.data(), ones.size(), mask.data());
    else
        hamming::compute(ones.data(), mask.data());
    for (std::uint8_t &b : mask)
        b = static_cast<std::uint8_t>(~b);
    return mask;
}

// The code bytes of one step as the codec sees them.
void gatherCode(const EccLayout &layout, const std::uint8_t *page, std::uint32_t step, std::uint8_t *code)
{
    for (std::uint32_t k = 0; k < layout.codeBytes; ++k) {
        std::uint8_t b = page[layout.codeOffset(step, k)];
        // The mask is kept in codec bit order, so the stored byte is reversed before the XOR.
        // Swapping the two would apply the mask to the wrong bits.
        if (layout.lsbFirst)
            b = reversed(b);
        if (!layout.erasedMask.empty())
            b ^= layout.erasedMask[k];
        code[k] = b;
    }
}

// The exact inverse of gatherCode: mask first, then reverse. Both must change together, or codes
// written by encodePage no longer check out in checkPage.
void scatterCode(const EccLayout &layout, const std::uint8_t *code, std::uint32_t step, std::uint8_t *page)
{
    for (std::uint32_t k = 0; k < layout.codeBytes; ++k) {
        std::uint8_t b = code[k];
        if (!layout.erasedMask.empty())
            b ^= layout.erasedMask[k];
        page[layout.codeOffset(step, k)] = layout.lsbFirst ? reversed(b) : b;
    }
}

// Takes data in codec bit order and gives the bare code, without mask or reversal; scatterCode
// adds those.
void computeCode(const EccLayout &layout, const std::uint8_t *data, std::uint8_t *code)
{
    if (layout.codec == EccLayout::Codec::Bch)
        layout.bch->encode(data, layout.stepBytes, code);
    else
        hamming::compute(data, code);
}

// The byte counts from the start of the step, not of the page. It and the bit mean something only
// when hasDataFlip is set, since the flips may all lie in the code.
struct StepVerdict
{
    int flips = 0;           // -1: uncorrectable
    bool hasDataFlip = false;
    std::uint32_t byte = 0;  // first flipped data byte in the step
    std::uint8_t bit = 0;
};

// Decodes one step in place (data in codec bit order, code unmasked).
StepVerdict decodeStep(const EccLayout &layout, std::uint8_t *data, std::uint8_t *code)
{
    StepVerdict v;
    if (layout.codec == EccLayout::Codec::Hamming) {
        const hamming::Verdict h = hamming::check(data, code);
        switch (h.check) {
        case hamming::Check::Clean:
            return v;
        case hamming::Check::Corrected:
            data[h.byte] ^= static_cast<std::uint8_t>(1u << h.bit);
            // The code is computed afresh from the corrected data, so that a repair writes back a
            // matching pair.
            computeCode(layout, data, code);
            return {1, true, h.byte, h.bit};
        case hamming::Check::CodeBitFlipped:
            // The data is right and only the code is damaged, so the code is rebuilt from the data
            // and no data flip is reported.
            computeCode(layout, data, code);
            return {1, false, 0, 0};
        case hamming::Check::Uncorrectable:
            return {-1, false, 0, 0};
        }
        return v;
    }
    std::vector<std::uint32_t> positions;
    v.flips = layout.bch->decode(data, layout.stepBytes, code, &positions);
    // Positions number the data bits first and the code bits after them. In a 512-byte step,
    // position 13 is byte 1, bit 5, while 4099 falls in byte 512 and so belongs to the code. Only
    // the first data position is kept.
    for (std::uint32_t p : positions) {
        if (p / 8 < layout.stepBytes) {
            v.hasDataFlip = true;
            v.byte = p / 8;
            v.bit = static_cast<std::uint8_t>(p % 8);
            break;
        }
    }
    return v;
}

} // namespace

const std::vector<EccLayout> &eccLayouts()
{
    // Built on the first call and constant from then on, so the pointers hammingLayoutFor returns
    // stay valid.
    static const std::vector<EccLayout> layouts = [] {
        std::vector<EccLayout> list;
        // Small pages: the bad-block mark keeps byte 5, byte 4 is left free.
        EccLayout small = blankLayout("hamming-512", 512, 16);
        // Two steps of three code bytes: step 0 uses spare bytes 0, 1 and 2, step 1 uses 3, 6 and
        // 7.
        small.positions = {0, 1, 2, 3, 6, 7};
        small.badBlockOffset = 512 + 5;
        list.push_back(small);
        // Large pages: the codes fill the end of the spare area.
        EccLayout large = blankLayout("hamming-2048", 2048, 64);
        // Eight steps of 256 bytes with three code bytes each need 24 bytes, which is 40 to 63.
        for (std::uint32_t p = 40; p < 64; ++p)
            large.positions.push_back(p);
        large.badBlockOffset = 2048;
        list.push_back(large);
        return list;
    }();
    return layouts;
}

const EccLayout *hammingLayoutFor(std::uint32_t dataBytes, std::uint32_t spareBytes)
{
    for (const EccLayout &layout : eccLayouts())
        if (layout.dataBytes == dataBytes && layout.spareBytes == spareBytes)
            return &layout;
    return nullptr;
}

// The layout is overwritten before the geometry is checked, so after a false return it is only
// partly filled in and must be dropped.
bool linuxBchLayout(std::uint32_t strength, std::uint32_t stepBytes, std::uint32_t dataBytes,
                    std::uint32_t spareBytes, EccLayout &layout, QString *error)
{
    QByteArray name = "bch:" + QByteArray::number(strength);
    if (stepBytes != 512)
        name += ':' + QByteArray::number(stepBytes);
    layout = blankLayout(name, dataBytes, spareBytes);
    layout.stepBytes = stepBytes;
    // The zero test comes first because the remainder by a step of 0 is undefined.
    if (stepBytes == 0 || dataBytes == 0 || dataBytes % stepBytes) {
        *error = tr("pages of %1 bytes do not divide into steps of %2 bytes").arg(dataBytes).arg(stepBytes);
        return false;
    }
    if (!makeBch(layout, fieldFor(stepBytes), strength, error))
        return false;
    const std::uint32_t total = layout.steps() * layout.codeBytes;
    if (spareBytes == 16) {
        // Small pages keep bytes 4 and 5 for the bad-block mark.
        if (total + 2 > spareBytes) {
            *error = tr("%1 code bytes do not fit a spare area of %2 bytes").arg(total).arg(spareBytes);
            return false;
        }
        // Skips over the marker bytes: seven code bytes land at 0, 1, 2, 3, 6, 7 and 8. The two
        // bytes added in the check above stand for this gap, so at most 14 code bytes fit.
        for (std::uint32_t i = 0; i < total; ++i)
            layout.positions.push_back(i < 4 ? i : i + 2);
        layout.badBlockOffset = dataBytes + 5;
    } else {
        // The two extra bytes keep the start of the spare area, where the bad-block marker sits,
        // free of code. The check also keeps spareBytes - total below from wrapping.
        if (total + 2 > spareBytes) {
            *error = tr("%1 code bytes do not fit a spare area of %2 bytes").arg(total).arg(spareBytes);
            return false;
        }
        // With four steps of seven code bytes and 64 spare bytes, total is 28 and the codes fill
        // bytes 36 to 63.
        for (std::uint32_t i = 0; i < total; ++i)
            layout.positions.push_back(spareBytes - total + i);
        layout.badBlockOffset = dataBytes;
    }
    // Needs the codec, step size and code width, so it can only follow makeBch.
    layout.erasedMask = erasedStepMask(layout);
    return true;
}

bool eccLayoutByName(const QString &name, std::uint32_t dataBytes, std::uint32_t spareBytes, EccLayout &layout,
                     QString *error)
{
    if (name == QLatin1String("hamming")) {
        const EccLayout *hamming = hammingLayoutFor(dataBytes, spareBytes);
        if (!hamming) {
            *error = tr("no Hamming layout is known for pages of %1 + %2 bytes").arg(dataBytes).arg(spareBytes);
            return false;
        }
        layout = *hamming;
        return true;
    }
    // The pattern bounds only the digit counts: T has one or two, STEP three or four. Whether the
    // numbers make a usable code is left to linuxBchLayout. "auto" and file names do not match and
    // end in the error below.
    static const QRegularExpression bch(QStringLiteral("^bch:(\\d{1,2})(?::(\\d{3,4}))?$"));
    const QRegularExpressionMatch match = bch.match(name);
    if (!match.hasMatch()) {
        *error = tr("no ECC layout is named \"%1\" (hamming, bch:T, bch:T:STEP, auto or a layout file)").arg(name);
        return false;
    }
    const std::uint32_t step = match.captured(2).isEmpty() ? 512 : match.captured(2).toUInt();
    return linuxBchLayout(match.captured(1).toUInt(), step, dataBytes, spareBytes, layout, error);
}

// The order matters to scoreLayouts, whose stable sort keeps it among full ties: Hamming first,
// then 512-byte steps, then 1024-byte steps.
std::vector<EccLayout> builtInLayoutsFor(std::uint32_t dataBytes, std::uint32_t spareBytes)
{
    std::vector<EccLayout> list;
    if (const EccLayout *hamming = hammingLayoutFor(dataBytes, spareBytes))
        list.push_back(*hamming);
    for (std::uint32_t step : {512u, 1024u}) {
        // Most strengths are expected to fail because their codes outgrow the spare area, so the
        // error text is dropped. The unsigned counter ends the loop when it reaches 0.
        for (std::uint32_t t = 64; t >= 1; --t) {
            EccLayout layout;
            QString ignored;
            if (linuxBchLayout(t, step, dataBytes, spareBytes, layout, &ignored))
                list.push_back(layout);
        }
    }
    return list;
}

namespace {

// Returns false so that callers can set the message and leave in one statement.
bool jsonLayoutError(QString *error, const QString &text)
{
    *error = text;
    return false;
}

// Where a JSON layout puts its codes: at the end of the spare area, from an
// offset in it, or interleaved with the data in the raw page.
bool placeCodes(const QJsonObject &o, EccLayout &layout, QString *error)
{
    const QString placement = o.value(QStringLiteral("placement")).toString(QStringLiteral("spare-end"));
    const std::uint32_t total = layout.steps() * layout.codeBytes;
    if (placement == QLatin1String("interleaved")) {
        if (layout.steps() * (layout.stepBytes + layout.codeBytes) > layout.rawPageBytes())
            return jsonLayoutError(error, tr("data and codes interleaved do not fit the page"));
        layout.codesInRawPage = true;
        for (std::uint32_t s = 0; s < layout.steps(); ++s) {
            // With 512 data and 7 code bytes, step 0 has its code at 512 to 518, and step 1 starts
            // at 519 with its code at 1031 to 1037. These are raw-page offsets, which is why
            // codesInRawPage must be set.
            const std::uint32_t start = s * (layout.stepBytes + layout.codeBytes);
            layout.stepOffsets.push_back(start);
            for (std::uint32_t k = 0; k < layout.codeBytes; ++k)
                layout.positions.push_back(start + layout.stepBytes + k);
        }
        return true;
    }
    std::uint32_t first;
    if (placement == QLatin1String("spare-end")) {
        if (total > layout.spareBytes)
            return jsonLayoutError(error, tr("%1 code bytes do not fit a spare area of %2 bytes")
                                              .arg(total).arg(layout.spareBytes));
        first = layout.spareBytes - total;
    } else if (placement == QLatin1String("spare")) {
        // A missing or non-integer value becomes -1 and is refused, so this placement has no
        // default offset.
        const int offset = o.value(QStringLiteral("code_offset")).toInt(-1);
        if (offset < 0 || static_cast<std::uint32_t>(offset) + total > layout.spareBytes)
            return jsonLayoutError(error, tr("\"code_offset\" must place the codes inside the spare area"));
        first = static_cast<std::uint32_t>(offset);
    } else {
        return jsonLayoutError(error, tr("\"placement\" must be spare-end, spare or interleaved"));
    }
    for (std::uint32_t i = 0; i < total; ++i)
        layout.positions.push_back(first + i);
    return true;
}

} // namespace

// The order of the checks matters: the step size picks the default field, the codec sets the least
// code width, and that width must be final before the codes are placed and the mask is made. As
// with linuxBchLayout, the layout is not usable after a false return.
bool layoutFromJson(const QByteArray &json, std::uint32_t dataBytes, std::uint32_t spareBytes, EccLayout &layout,
                    QString *error)
{
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parse);
    if (!doc.isObject())
        return jsonLayoutError(error, tr("the layout file is not a JSON object: %1").arg(parse.errorString()));
    const QJsonObject o = doc.object();
    layout = blankLayout(o.value(QStringLiteral("name")).toString(QStringLiteral("layout")).toUtf8(), dataBytes,
                         spareBytes);
    const QString codec = o.value(QStringLiteral("ecc")).toString();
    const int step = o.value(QStringLiteral("step")).toInt(codec == QLatin1String("hamming") ? 256 : 512);
    if (step <= 0 || static_cast<std::uint32_t>(step) > dataBytes || dataBytes % static_cast<std::uint32_t>(step))
        return jsonLayoutError(error, tr("\"step\" must divide the page's %1 data bytes").arg(dataBytes));
    layout.stepBytes = static_cast<std::uint32_t>(step);
    if (codec == QLatin1String("bch")) {
        const int strength = o.value(QStringLiteral("strength")).toInt(0);
        const int m = o.value(QStringLiteral("field")).toInt(fieldFor(layout.stepBytes));
        if (strength < 1 || strength > 64)
            return jsonLayoutError(error, tr("\"strength\" must be 1 to 64 bits"));
        if (!makeBch(layout, m, static_cast<std::uint32_t>(strength), error))
            return false;
    } else if (codec == QLatin1String("hamming")) {
        // The codec, strength and three code bytes are already right from the defaults, so only
        // the step size needs checking.
        if (layout.stepBytes != hamming::StepBytes)
            return jsonLayoutError(error, tr("the Hamming code protects steps of 256 bytes"));
    } else {
        return jsonLayoutError(error, tr("\"ecc\" must be bch or hamming"));
    }
    // A larger value widens the slot of each step's code: with 7 bytes from the codec and 8 asked
    // for, codes lie 8 bytes apart and the last byte of each is padding.
    const int codeBytes = o.value(QStringLiteral("code_bytes")).toInt(static_cast<int>(layout.codeBytes));
    if (codeBytes < static_cast<int>(layout.codeBytes) || codeBytes > 256)
        return jsonLayoutError(error, tr("\"code_bytes\" is smaller than the code"));
    layout.codeBytes = static_cast<std::uint32_t>(codeBytes);
    if (!placeCodes(o, layout, error))
        return false;
    const int marker = o.value(QStringLiteral("bad_block_marker")).toInt(0);
    if (marker < 0 || static_cast<std::uint32_t>(marker) >= spareBytes)
        return jsonLayoutError(error, tr("\"bad_block_marker\" must be a spare-area offset"));
    layout.badBlockOffset = dataBytes + static_cast<std::uint32_t>(marker);
    const QString order = o.value(QStringLiteral("bit_order")).toString(QStringLiteral("msb"));
    if (order != QLatin1String("msb") && order != QLatin1String("lsb"))
        return jsonLayoutError(error, tr("\"bit_order\" must be msb or lsb"));
    layout.lsbFirst = order == QLatin1String("lsb");
    // Unless the file says otherwise, BCH codes are masked and Hamming codes are not.
    if (o.value(QStringLiteral("erased_mask")).toBool(codec == QLatin1String("bch"))) {
        layout.erasedMask = erasedStepMask(layout);
        layout.erasedMask.resize(layout.codeBytes, 0);
    }
    return true;
}

// The page itself is not changed. Only steps that get corrected are written to repair, so it must
// start as a full copy of the page; uncorrectable steps keep their bytes there.
PageEcc checkPage(const EccLayout &layout, const std::uint8_t *page, std::uint8_t *repair)
{
    PageEcc result;
    // Kept between calls: a dump checks millions of pages.
    thread_local std::vector<std::uint8_t> data, code, raw;
    // The sizes are set on every call because the previous one on this thread may have used
    // another layout.
    data.resize(layout.stepBytes);
    code.resize(layout.codeBytes);
    raw.resize(layout.codeBytes);
    bool codesErased = true;
    for (std::uint32_t s = 0; s < layout.steps(); ++s) {
        const std::uint8_t *stored = page + layout.stepOffset(s);
        bool stepErased = true;
        for (std::uint32_t k = 0; k < layout.codeBytes; ++k) {
            // The stored bytes are kept apart from the gathered code, because zeros can only be
            // counted before unmasking and decoding.
            raw[k] = page[layout.codeOffset(s, k)];
            stepErased = stepErased && raw[k] == 0xFF;
        }
        codesErased = codesErased && stepErased;
        // Erased steps are common in dumps and need no decoding.
        if (stepErased && allErased(stored, layout.stepBytes))
            continue;
        gatherCode(layout, page, s, code.data());
        // Spares the copy and the full decode for intact steps. It works on the stored bytes
        // directly, so it is limited to layouts whose data is already in codec bit order.
        if (!layout.lsbFirst && layout.codec == EccLayout::Codec::Bch
            && layout.bch->isCodeword(stored, layout.stepBytes, code.data()))
            continue;
        if (layout.lsbFirst)
            std::transform(stored, stored + layout.stepBytes, data.begin(), reversed);
        else
            std::copy(stored, stored + layout.stepBytes, data.begin());
        StepVerdict v = decodeStep(layout, data.data(), code.data());
        if (v.flips < 0) {
            // An erased step reads 0xFF but for a few bits; its code is no code.
            const int zeros = zeroBits(stored, layout.stepBytes) + zeroBits(raw.data(), raw.size());
            // The allowance covers data and code together: with strength 4, three zeros in the
            // data and one in the code still pass as erased, a fifth makes the step uncorrectable.
            // The count is at least 1, since a step with no zeros was skipped above.
            if (zeros > static_cast<int>(layout.strength)) {
                ++result.uncorrectable;
                continue;
            }
            v.flips = zeros;
            std::fill(data.begin(), data.end(), 0xFF);
            if (repair)
                for (std::uint32_t k = 0; k < layout.codeBytes; ++k)
                    repair[layout.codeOffset(s, k)] = 0xFF;
            // Stops at the first byte that is not 0xFF and takes its lowest zero bit: 0xF7 inverts
            // to 0x08, which gives bit 3. If all the zeros are in the code, no data flip is
            // recorded.
            for (std::uint32_t i = 0; i < layout.stepBytes && !v.hasDataFlip; ++i)
                if (stored[i] != 0xFF)
                    v = {zeros, true, i, static_cast<std::uint8_t>(__builtin_ctz(~stored[i] & 0xFFu))};
            if (repair)
                std::fill(repair + layout.stepOffset(s), repair + layout.stepOffset(s) + layout.stepBytes, 0xFF);
        } else if (v.flips > 0 && repair) {
            for (std::uint32_t i = 0; i < layout.stepBytes; ++i)
                repair[layout.stepOffset(s) + i] = layout.lsbFirst ? reversed(data[i]) : data[i];
            scatterCode(layout, code.data(), s, repair);
        }
        // Reached by intact steps that could not take the isCodeword shortcut, such as Hamming
        // ones.
        if (v.flips == 0)
            continue;
        // Two steps with 1 and 3 flips give corrected 2, flippedBits 4 and maxFlips 3.
        ++result.corrected;
        result.flippedBits += static_cast<std::uint32_t>(v.flips);
        result.maxFlips = std::max(result.maxFlips, static_cast<std::uint32_t>(v.flips));
        if (v.hasDataFlip && !result.hasFlip) {
            result.hasFlip = true;
            result.flipOffset = layout.stepOffset(s) + v.byte;
            result.flipBit = layout.lsbFirst ? static_cast<std::uint8_t>(7 - v.bit) : v.bit;
        }
    }
    // One uncorrectable step decides the state of the whole page, but the counts of its corrected
    // steps stay in the result.
    if (result.uncorrectable > 0)
        result.state = PageEcc::State::Uncorrectable;
    else if (result.corrected > 0)
        result.state = PageEcc::State::Corrected;
    // Programmed pages rarely store a code of all 0xFF: only then look at
    // every byte.
    if (codesErased && result.state == PageEcc::State::Clean)
        result.erased = std::all_of(page, page + layout.rawPageBytes(), [](std::uint8_t b) { return b == 0xFF; });
    return result;
}

// rawPage must have room for rawPageBytes() and must not overlap data, since it is filled before
// data is read.
void encodePage(const EccLayout &layout, const std::uint8_t *data, std::uint8_t *rawPage)
{
    std::fill(rawPage, rawPage + layout.rawPageBytes(), 0xFF);
    std::vector<std::uint8_t> step(layout.stepBytes), code(layout.codeBytes, 0);
    for (std::uint32_t s = 0; s < layout.steps(); ++s) {
        const std::uint8_t *in = data + s * layout.stepBytes;
        std::copy(in, in + layout.stepBytes, rawPage + layout.stepOffset(s));
        if (layout.lsbFirst)
            std::transform(in, in + layout.stepBytes, step.begin(), reversed);
        else
            std::copy(in, in + layout.stepBytes, step.begin());
        // Starting from zero means that code bytes the codec does not write are stored as their
        // mask alone, not as leftovers of the previous step.
        std::fill(code.begin(), code.end(), 0);
        computeCode(layout, step.data(), code.data());
        scatterCode(layout, code.data(), s, rawPage);
    }
}

// Copies the bytes as they stand, without correction. For corrected data, pass it the repair
// buffer of checkPage.
void extractPageData(const EccLayout &layout, const std::uint8_t *rawPage, std::uint8_t *data)
{
    for (std::uint32_t s = 0; s < layout.steps(); ++s)
        std::copy(rawPage + layout.stepOffset(s), rawPage + layout.stepOffset(s) + layout.stepBytes,
                  data + s * layout.stepBytes);
}

// Counted in programmed pages and tested once, when the count reaches it: with no clean page, 8
// agreed pages of 16 stop the scoring and 9 let it run on through all the pages.
constexpr std::uint64_t AbandonAfterPages = 16;

std::vector<LayoutScore> scoreLayouts(const std::vector<EccLayout> &candidates, const std::uint8_t *pages,
                                      std::size_t pageCount)
{
    std::vector<LayoutScore> scores;
    for (const EccLayout &layout : candidates) {
        // Holds its own copy of the layout, so the scores stay valid after the candidates are
        // gone.
        LayoutScore score{layout};
        for (std::size_t p = 0; p < pageCount; ++p) {
            const std::uint8_t *page = pages + p * layout.rawPageBytes();
            const PageEcc ecc = checkPage(layout, page);
            // A page that is erased but for a few flips has the state Corrected, not erased, and
            // so counts as programmed here.
            if (ecc.erased)
                continue;
            ++score.pages;
            score.clean += ecc.state == PageEcc::State::Clean;
            score.agreed += ecc.state != PageEcc::State::Uncorrectable;
            // A layout that finds no clean page in the first pages and
            // "corrects" at most half of them is not the device's: decoding
            // garbage is the slow case, so stop.
            if (score.pages == AbandonAfterPages && score.clean == 0 && 2 * score.agreed <= score.pages)
                break;
        }
        scores.push_back(score);
    }
    std::stable_sort(scores.begin(), scores.end(), [](const LayoutScore &a, const LayoutScore &b) {
        // A wrong layout all but never finds a programmed page clean, while a
        // weak code "corrects" random bytes often: clean pages decide first.
        if (a.clean != b.clean)
            return a.clean > b.clean;
        // Absolute counts are compared, not shares of the pages looked at. A layout abandoned
        // early has no clean pages and so ranks below any layout that found one.
        if (a.agreed != b.agreed)
            return a.agreed > b.agreed;
        return a.layout.strength > b.layout.strength;
    });
    return scores;
}
