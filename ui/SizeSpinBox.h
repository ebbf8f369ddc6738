// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "options/SizeText.h"
#include "link/NorJobParams.h"

#include <QSpinBox>

#include <optional>

// A spin box that shows its value as a size text ("128 KiB") and reads typed
// numbers back (see parseSize: decimal, 0x-hexadecimal, unit words). Any text
// may be typed; it is interpreted when committed. Text that is no number, or
// a number above the box's maximum, is refused: the box keeps its value, its
// tooltip says why until a text is taken, and entryRefused() tells the owner.
// A number below the minimum takes the minimum, as in any spin box.
class SizeSpinBox : public QSpinBox
{
    Q_OBJECT

public:
    explicit SizeSpinBox(QWidget *parent = nullptr);

    // Why the last committed text was refused; empty once one was taken.
    QString refusal() const { return m_refusal; }

signals:
    // A committed text was refused; reason is one translated sentence.
    void entryRefused(const QString &reason);

protected:
    QValidator::State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;
    int valueFromText(const QString &text) const override;
    QString textFromValue(int value) const override;

    // The typed text as the box's value (in value), or why it is refused.
    virtual NumberReading readValue(const QString &text) const;

private:
    // After a commit: says why a text was refused, or clears what an earlier
    // refusal said once a text was taken.
    void afterCommit();

    // Set by fixup(), which the box calls on a commit it cannot take.
    mutable QString m_pendingRefusal;
    QString m_refusal;
    QString m_ownToolTip;
};

// Holds a power-of-two exponent and shows the size 2^value; a typed size is
// rounded down to a power of two.
class BinSizeSpinBox : public SizeSpinBox
{
    Q_OBJECT

public:
    explicit BinSizeSpinBox(QWidget *parent = nullptr);

protected:
    QString textFromValue(int value) const override;
    NumberReading readValue(const QString &text) const override;
};

// Holds a byte address into an array of NOR chips and steps from one erase
// block boundary to the next, chip by chip, following its own copy of a
// region table (the owner gives it a new copy when the layout changes).
class EraseBlockSpinBox : public SizeSpinBox
{
    Q_OBJECT

public:
    explicit EraseBlockSpinBox(QWidget *parent = nullptr);

    void stepBy(int steps) override;

    void setRegionTable(const NorRegionTable &table) { m_regionTable = table; }
    // The box's copy; null until it has one, and without one it does not step.
    const NorRegionTable *regionTable() const { return m_regionTable ? &*m_regionTable : nullptr; }
    // When set the box may step onto the address one past the last chip.
    void setAllowEnd(bool allow) { m_allowEnd = allow; }
    bool allowEnd() const { return m_allowEnd; }
    // Chip size = 1 << chipSizeLog2.
    void setChipSizeLog2(int log2) { m_chipSizeLog2 = log2; }
    int chipSizeLog2() const { return m_chipSizeLog2; }
    void setChipCount(int count) { m_chipCount = count; }
    int chipCount() const { return m_chipCount; }

private:
    std::optional<NorRegionTable> m_regionTable;
    bool m_allowEnd = false;
    int m_chipSizeLog2 = 1;
    int m_chipCount = 1;
};
