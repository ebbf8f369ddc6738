// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "ui/MainWindow.h"
#include "ui_mainwindow.h"

#include "ui/BlockRangeModel.h"
#include "ui/TabRefresh.h"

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
    QCheckBox *bigBlock;
    QCheckBox *raw;
};

NandWidgets nandWidgets(Ui::MainWindow *ui, int chip)
{
    if (chip == 0)
        return {ui->cboxNand1, ui->frmNand1, ui->cbNand1PagesPerBlock, ui->cbNand1BlockCount,
                ui->cboxNand1CustomRange, ui->frmNand1CustomRange, ui->cbNand1BlockStart,
                ui->cbNand1BlockEnd, ui->cboxNand1BigBlock, ui->cboxNand1Raw};
    return {ui->cboxNand2, ui->frmNand2, ui->cbNand2PagesPerBlock, ui->cbNand2BlockCount,
            ui->cboxNand2CustomRange, ui->frmNand2CustomRange, ui->cbNand2BlockStart,
            ui->cbNand2BlockEnd, ui->cboxNand2BigBlock, ui->cboxNand2Raw};
}

QString powerOfTwoText(int index)
{
    return QString::number(quint32(1) << index);
}

// A range list holds 0 .. count - 1, each index its block number, so the
// list cannot outgrow an int.
void showRangeBox(QComboBox *box, quint32 count, int index)
{
    const QSignalBlocker blocker(box);
    auto *model = static_cast<BlockRangeModel *>(box->model());
    const int items = int(qMin<quint32>(count, quint32(INT_MAX)));
    if (model->count() != items)
        model->setCount(items);
    if (box->currentIndex() != index)
        box->setCurrentIndex(index);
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
    for (int i = 0; i < SizeListItems; ++i) {
        for (QComboBox *box : {ui->cbNand1BlockCount, ui->cbNand1PagesPerBlock, ui->cbNand2BlockCount,
                               ui->cbNand2PagesPerBlock}) {
            const QSignalBlocker blocker(box);
            box->addItem(powerOfTwoText(i));
        }
    }
}

void MainWindow::refreshNandTab()
{
    for (int chip = 0; chip < 2; ++chip) {
        const NandWidgets w = nandWidgets(ui, chip);
        const NandChipParams &record = options.nand.chip[chip];
        const bool custom = options.nandCustomRange[chip];
        showChecked(w.enable, record.enabled != 0);
        w.frame->setEnabled(record.enabled != 0);
        showIndex(w.pagesPerBlock, optionValue(options, chip == 0 ? OptionKey::Nand1BlockSize : OptionKey::Nand2BlockSize));
        showIndex(w.blockCount, optionValue(options, chip == 0 ? OptionKey::Nand1BlockCount : OptionKey::Nand2BlockCount));
        showChecked(w.customRange, custom);
        w.rangeFrame->setEnabled(custom);
        // Without a custom range the chip is worked on whole; the lists stay
        // empty until one is chosen.
        showRangeBox(w.blockStart, custom ? record.blockCount : 0, custom ? int(record.blockStart) : -1);
        showRangeBox(w.blockEnd, custom ? record.blockCount : 0, custom ? int(record.blockEnd) : -1);
        showChecked(w.bigBlock, record.bigBlock != 0);
        showChecked(w.raw, record.raw != 0);
    }
    showChecked(ui->cboxNandSkipBadBlocks, options.nand.skipBadBlocks != 0);
    showChecked(ui->cboxNandVerifyEcc, options.nandVerifyEcc != 0);
}

void MainWindow::on_cboxNandSkipBadBlocks_toggled(bool checked)
{
    changeOption(OptionKey::NandSkipBadBlocks, checked);
}

void MainWindow::on_cboxNandVerifyEcc_toggled(bool checked)
{
    changeOption(OptionKey::NandVerifyEcc, checked);
}

void MainWindow::on_cboxNand1_toggled(bool checked)
{
    changeOption(OptionKey::Nand1, checked);
}

void MainWindow::on_cbNand1PagesPerBlock_currentIndexChanged(int index)
{
    changeOption(OptionKey::Nand1BlockSize, index);
}

void MainWindow::on_cbNand1BlockCount_currentIndexChanged(int index)
{
    changeOption(OptionKey::Nand1BlockCount, index);
}

void MainWindow::on_cboxNand1CustomRange_toggled(bool checked)
{
    changeOption(OptionKey::Nand1CustomRange, checked);
}

void MainWindow::on_cbNand1BlockStart_currentIndexChanged(int index)
{
    changeOption(OptionKey::Nand1BlockStart, index);
}

void MainWindow::on_cbNand1BlockEnd_currentIndexChanged(int index)
{
    changeOption(OptionKey::Nand1BlockEnd, index);
}

void MainWindow::on_cboxNand1BigBlock_toggled(bool checked)
{
    changeOption(OptionKey::Nand1BigBlock, checked);
}

void MainWindow::on_cboxNand1Raw_toggled(bool checked)
{
    changeOption(OptionKey::Nand1Raw, checked);
}

void MainWindow::on_cboxNand2_toggled(bool checked)
{
    changeOption(OptionKey::Nand2, checked);
}

void MainWindow::on_cbNand2PagesPerBlock_currentIndexChanged(int index)
{
    changeOption(OptionKey::Nand2BlockSize, index);
}

void MainWindow::on_cbNand2BlockCount_currentIndexChanged(int index)
{
    changeOption(OptionKey::Nand2BlockCount, index);
}

void MainWindow::on_cboxNand2CustomRange_toggled(bool checked)
{
    changeOption(OptionKey::Nand2CustomRange, checked);
}

void MainWindow::on_cbNand2BlockStart_currentIndexChanged(int index)
{
    changeOption(OptionKey::Nand2BlockStart, index);
}

void MainWindow::on_cbNand2BlockEnd_currentIndexChanged(int index)
{
    changeOption(OptionKey::Nand2BlockEnd, index);
}

void MainWindow::on_cboxNand2BigBlock_toggled(bool checked)
{
    changeOption(OptionKey::Nand2BigBlock, checked);
}

void MainWindow::on_cboxNand2Raw_toggled(bool checked)
{
    changeOption(OptionKey::Nand2Raw, checked);
}
