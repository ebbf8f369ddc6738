// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "ui/SizeSpinBox.h"

#include "link/NorJobParams.h"

#include <QToolTip>

#include <climits>
#include <utility>

SizeSpinBox::SizeSpinBox(QWidget *parent)
    : QSpinBox(parent)
{
    // Enter and leaving the box both commit, then end the edit.
    connect(this, &QAbstractSpinBox::editingFinished, this, &SizeSpinBox::afterCommit);
}

NumberReading SizeSpinBox::readValue(const QString &text) const
{
    // Below the minimum is taken: the box goes to its minimum, which is what
    // "0" in the range end box asks for (the end of the start's block).
    return parseSize(text, 0, quint64(qMax(0, maximum())));
}

QValidator::State SizeSpinBox::validate(QString &input, int &) const
{
    // Anything may be typed; what cannot be taken stays Intermediate, so the
    // box neither takes it while typing nor on a commit.
    return readValue(input).ok() ? QValidator::Acceptable : QValidator::Intermediate;
}

void SizeSpinBox::fixup(QString &input) const
{
    // The text is left as it is, so the box goes back to its value.
    m_pendingRefusal = numberRefusal(readValue(input));
}

int SizeSpinBox::valueFromText(const QString &text) const
{
    const NumberReading reading = readValue(text);
    if (!reading.ok())
        return value();
    // A text taken after one refused (say, by an arrow key in between)
    // leaves nothing to say at the end of the edit.
    m_pendingRefusal.clear();
    return int(reading.value);
}

QString SizeSpinBox::textFromValue(int value) const
{
    return formatSize(quint64(qint64(value)));
}

void SizeSpinBox::afterCommit()
{
    const QString reason = std::exchange(m_pendingRefusal, QString());
    if (reason.isEmpty()) {
        if (!m_refusal.isEmpty()) {
            m_refusal.clear();
            setToolTip(m_ownToolTip);
        }
        return;
    }
    if (m_refusal.isEmpty())
        m_ownToolTip = toolTip();
    m_refusal = reason;
    setToolTip(reason);
    if (isVisible())
        QToolTip::showText(mapToGlobal(rect().bottomLeft()), reason, this);
    emit entryRefused(reason);
}

BinSizeSpinBox::BinSizeSpinBox(QWidget *parent)
    : SizeSpinBox(parent)
{
}

NumberReading BinSizeSpinBox::readValue(const QString &text) const
{
    NumberReading reading = parseSize(text);
    if (!reading.ok())
        return reading;
    int log2 = 0;
    for (quint64 n = reading.value; n > 1; n >>= 1)
        ++log2;
    // The maximum is an exponent; the size it stands for is what the user
    // is told. Below the minimum the box goes to its minimum.
    if (log2 > maximum()) {
        reading.problem = NumberProblem::TooLarge;
        reading.limit = maximum() >= 0 && maximum() < 64 ? quint64(1) << maximum() : 0;
        return reading;
    }
    reading.value = quint64(log2);
    return reading;
}

QString BinSizeSpinBox::textFromValue(int value) const
{
    if (value < 0 || value > 63)
        return QString();
    return formatSize(quint64(1) << value);
}

EraseBlockSpinBox::EraseBlockSpinBox(QWidget *parent)
    : SizeSpinBox(parent)
{
}

void EraseBlockSpinBox::stepBy(int steps)
{
    if (steps == 0 || !m_regionTable)
        return;
    if (m_chipSizeLog2 < 0 || m_chipSizeLog2 > 31)
        return;

    const quint64 chipSize = quint64(1) << m_chipSizeLog2;
    const quint64 current = quint32(value());
    qint64 chip = qint64(current / chipSize);
    quint32 offset = quint32(current % chipSize);

    if (steps > 0) {
        if (chip >= m_chipCount)
            return;
        while (steps > 0) {
            const quint32 next = nextBlockBoundary(*m_regionTable, offset);
            if (next >= chipSize - 1) {
                // The block reaches the chip's end: the next boundary is the
                // start of the next chip, if there is one to go to.
                if (chip + 1 < m_chipCount || m_allowEnd) {
                    ++chip;
                    offset = 0;
                }
                break;
            }
            offset = next;
            --steps;
        }
    } else {
        while (steps < 0) {
            const quint32 prev = previousBlockStart(*m_regionTable, offset);
            if (prev != 0xFFFFFFFFu) {
                offset = prev;
                ++steps;
                continue;
            }
            // In the chip's first block: go on from the end of the chip before,
            // where the lookup past the table lands on its last block.
            if (chip == 0) {
                setValue(minimum());
                return;
            }
            --chip;
            offset = 0xFFFFFFFFu;
        }
    }

    const qint64 target = chip * qint64(chipSize) + offset;
    setValue(int(qBound(qint64(INT_MIN), target, qint64(INT_MAX))));
}
