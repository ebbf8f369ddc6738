#pragma once

#include "link/NorJobParams.h"

#include <QSpinBox>

#include <optional>

// A spin box that shows its value as a size text ("128 KiB") and reads typed
// size texts back. Any text may be typed; it is interpreted when committed.
class SizeSpinBox : public QSpinBox
{
    Q_OBJECT

public:
    explicit SizeSpinBox(QWidget *parent = nullptr);

protected:
    QValidator::State validate(QString &input, int &pos) const override;
    int valueFromText(const QString &text) const override;
    QString textFromValue(int value) const override;
};

// Holds a power-of-two exponent and shows the size 2^value; a typed size is
// rounded down to a power of two.
class BinSizeSpinBox : public SizeSpinBox
{
    Q_OBJECT

public:
    explicit BinSizeSpinBox(QWidget *parent = nullptr);

protected:
    int valueFromText(const QString &text) const override;
    QString textFromValue(int value) const override;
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
