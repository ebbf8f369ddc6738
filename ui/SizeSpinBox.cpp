#include "ui/SizeSpinBox.h"

#include "link/NorJobParams.h"
#include "jobs/SizeText.h"

#include <climits>

namespace {

// A typed size beyond what the box can hold goes to the box's maximum (and a
// typed negative number to its minimum) rather than wrapping to an unrelated
// value.
int saturatedToInt(quint64 n)
{
    return int(qBound(qint64(INT_MIN), qint64(n), qint64(INT_MAX)));
}

} // namespace

SizeSpinBox::SizeSpinBox(QWidget *parent)
    : QSpinBox(parent)
{
}

QValidator::State SizeSpinBox::validate(QString &, int &) const
{
    return QValidator::Acceptable;
}

int SizeSpinBox::valueFromText(const QString &text) const
{
    return saturatedToInt(parseSize(text));
}

QString SizeSpinBox::textFromValue(int value) const
{
    return formatSize(quint64(qint64(value)));
}

BinSizeSpinBox::BinSizeSpinBox(QWidget *parent)
    : SizeSpinBox(parent)
{
}

int BinSizeSpinBox::valueFromText(const QString &text) const
{
    quint64 n = parseSize(text);
    int log2 = 0;
    while (n > 1) {
        n >>= 1;
        ++log2;
    }
    return log2;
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
