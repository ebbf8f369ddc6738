#include "ui/MainWindow.h"
#include "ui_mainwindow.h"

#include "ui/BlockRangeModel.h"

#include <QListView>
#include <QProxyStyle>

namespace {

// The size lists hold 2^0 .. 2^22.
constexpr int SizeListItems = 23;

struct NandWidgets
{
    QCheckBox *enable;
    QFrame *frame;
    QComboBox *pagesPerBlock;
    QComboBox *blockCount;
    QCheckBox *customRange;
    QFrame *rangeFrame;
    QComboBox *blockStart;
    QComboBox *blockEnd;
};

NandWidgets nandWidgets(Ui::MainWindow *ui, int chip)
{
    if (chip == 0)
        return {ui->cboxNand1, ui->frmNand1, ui->cbNand1PagesPerBlock, ui->cbNand1BlockCount,
                ui->cboxNand1CustomRange, ui->frmNand1CustomRange, ui->cbNand1BlockStart,
                ui->cbNand1BlockEnd};
    return {ui->cboxNand2, ui->frmNand2, ui->cbNand2PagesPerBlock, ui->cbNand2BlockCount,
            ui->cboxNand2CustomRange, ui->frmNand2CustomRange, ui->cbNand2BlockStart,
            ui->cbNand2BlockEnd};
}

// 2^index for a size-list index; 0 for no selection.
quint32 powerOfTwo(int index)
{
    return index >= 0 && index < 32 ? quint32(1) << index : 0;
}

BlockRangeModel *rangeModel(QComboBox *box)
{
    return static_cast<BlockRangeModel *>(box->model());
}

// Styles whose combo box opens as a menu placed over the current item measure
// every row before the list opens; with millions of blocks that takes many
// seconds. The plain drop-down list only measures the rows it shows.
class DropDownListStyle : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == QStyle::SH_ComboBox_Popup)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// A range list may hold millions of blocks: the combo box must not measure every
// item for its width, and its list takes one row height for all rows instead
// of asking each row for its size.
void prepareRangeBox(QComboBox *box)
{
    box->setModel(new BlockRangeModel(box));
    auto *style = new DropDownListStyle;
    style->setParent(box);
    box->setStyle(style);
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(7); // "4194303"
    if (auto *list = qobject_cast<QListView *>(box->view()))
        list->setUniformItemSizes(true);
}

} // namespace

void MainWindow::setupNandTab()
{
    for (int chip = 0; chip < 2; ++chip) {
        const NandWidgets w = nandWidgets(ui, chip);
        prepareRangeBox(w.blockStart);
        prepareRangeBox(w.blockEnd);
    }
    // Power by power; the first item of each box becomes current and runs its
    // slot once with index 0.
    for (int i = 0; i < SizeListItems; ++i) {
        const QString text = QString::number(powerOfTwo(i));
        ui->cbNand1BlockCount->addItem(text);
        ui->cbNand1PagesPerBlock->addItem(text);
        ui->cbNand2BlockCount->addItem(text);
        ui->cbNand2PagesPerBlock->addItem(text);
    }
}

void MainWindow::nandBlockCountChanged(int chip, int index)
{
    NandChipParams &record = nandParams.chip[chip];
    record.blockCount = powerOfTwo(index);
    nandWidgets(ui, chip).customRange->setChecked(false);
    record.blockStart = 0;
    record.blockEnd = record.blockCount - 1;
}

void MainWindow::nandCustomRangeToggled(int chip, bool checked)
{
    const NandWidgets w = nandWidgets(ui, chip);
    w.rangeFrame->setEnabled(checked);
    if (!checked) {
        // A greyed-out range must not quietly narrow the next job: without a
        // custom range the job works on the whole chip.
        NandChipParams &record = nandParams.chip[chip];
        record.blockStart = 0;
        record.blockEnd = record.blockCount - 1;
        return;
    }

    // Refill both lists with 0 .. count - 1; the slots then set the range to
    // the whole chip (start 0, end count - 1).
    rangeModel(w.blockStart)->setCount(0);
    rangeModel(w.blockEnd)->setCount(0);
    const quint32 count = powerOfTwo(w.blockCount->currentIndex());
    // Each index must equal its block number, so the list cannot outgrow an int.
    const int items = int(qMin<quint32>(count, quint32(INT_MAX)));
    rangeModel(w.blockStart)->setCount(items);
    rangeModel(w.blockEnd)->setCount(items);
    w.blockStart->setCurrentIndex(0);
    w.blockEnd->setCurrentIndex(w.blockEnd->count() - 1);
}

void MainWindow::nandBlockStartChanged(int chip, int index)
{
    // Start never above end: raising the start pulls the end up with it.
    QComboBox *end = nandWidgets(ui, chip).blockEnd;
    if (end->currentIndex() < index)
        end->setCurrentIndex(index);
    nandParams.chip[chip].blockStart = quint32(index);
}

void MainWindow::nandBlockEndChanged(int chip, int index)
{
    // End never below start: lowering the end pulls the start down with it.
    QComboBox *start = nandWidgets(ui, chip).blockStart;
    if (index < start->currentIndex())
        start->setCurrentIndex(index);
    nandParams.chip[chip].blockEnd = quint32(index);
}

void MainWindow::on_cboxNand1_toggled(bool checked)
{
    nandParams.chip[0].enabled = checked ? 1 : 0;
    ui->frmNand1->setEnabled(checked);
}

void MainWindow::on_cbNand1PagesPerBlock_currentIndexChanged(int index)
{
    nandParams.chip[0].pagesPerBlock = powerOfTwo(index);
}

void MainWindow::on_cbNand1BlockCount_currentIndexChanged(int index)
{
    nandBlockCountChanged(0, index);
}

void MainWindow::on_cboxNand1CustomRange_toggled(bool checked)
{
    nandCustomRangeToggled(0, checked);
}

void MainWindow::on_cbNand1BlockStart_currentIndexChanged(int index)
{
    nandBlockStartChanged(0, index);
}

void MainWindow::on_cbNand1BlockEnd_currentIndexChanged(int index)
{
    nandBlockEndChanged(0, index);
}

void MainWindow::on_cboxNand1BigBlock_toggled(bool checked)
{
    nandParams.chip[0].bigBlock = checked ? 1 : 0;
}

void MainWindow::on_cboxNand1Raw_toggled(bool checked)
{
    nandParams.chip[0].raw = checked ? 1 : 0;
}

void MainWindow::on_cboxNand2_toggled(bool checked)
{
    nandParams.chip[1].enabled = checked ? 1 : 0;
    ui->frmNand2->setEnabled(checked);
}

void MainWindow::on_cbNand2PagesPerBlock_currentIndexChanged(int index)
{
    nandParams.chip[1].pagesPerBlock = powerOfTwo(index);
}

void MainWindow::on_cbNand2BlockCount_currentIndexChanged(int index)
{
    nandBlockCountChanged(1, index);
}

void MainWindow::on_cboxNand2CustomRange_toggled(bool checked)
{
    nandCustomRangeToggled(1, checked);
}

void MainWindow::on_cbNand2BlockStart_currentIndexChanged(int index)
{
    nandBlockStartChanged(1, index);
}

void MainWindow::on_cbNand2BlockEnd_currentIndexChanged(int index)
{
    nandBlockEndChanged(1, index);
}

void MainWindow::on_cboxNand2BigBlock_toggled(bool checked)
{
    nandParams.chip[1].bigBlock = checked ? 1 : 0;
}

void MainWindow::on_cboxNand2Raw_toggled(bool checked)
{
    nandParams.chip[1].raw = checked ? 1 : 0;
}
