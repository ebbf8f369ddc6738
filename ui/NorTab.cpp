#include "ui/MainWindow.h"
#include "ui_mainwindow.h"

#include "jobs/SizeText.h"

#include <climits>

namespace {

struct NorRegionWidgets
{
    QCheckBox *enable; // null for region 1, which is always in use
    SizeSpinBox *blockSize;
    QLabel *x;
    QSpinBox *blockCount;
    QLabel *total;
};

NorRegionWidgets regionWidgets(Ui::MainWindow *ui, int n)
{
    switch (n) {
    case 1:
        return {nullptr, ui->spNorRegion1BlockSize, ui->lblNorRegion1X,
                ui->spNorRegion1BlockCount, ui->lblNorRegion1Size};
    case 2:
        return {ui->cboxNorRegion2, ui->spNorRegion2BlockSize, ui->lblNorRegion2X,
                ui->spNorRegion2BlockCount, ui->lblNorRegion2Size};
    case 3:
        return {ui->cboxNorRegion3, ui->spNorRegion3BlockSize, ui->lblNorRegion3X,
                ui->spNorRegion3BlockCount, ui->lblNorRegion3Size};
    default:
        return {ui->cboxNorRegion4, ui->spNorRegion4BlockSize, ui->lblNorRegion4X,
                ui->spNorRegion4BlockCount, ui->lblNorRegion4Size};
    }
}

} // namespace

void MainWindow::setupNorTab()
{
    // Both boxes read the live table, so they step by the layout as it is
    // now, whatever changed since.
    ui->spNorRangeStart->setRegionTable(&norParams.regions);
    ui->spNorRangeEnd->setRegionTable(&norParams.regions);
    ui->spNorRangeEnd->setAllowEnd(true);
    // The chip geometry normally reaches the boxes through the size and count
    // slots; start them from what the form shows so a preset value equal to
    // the form's own cannot leave them behind.
    for (EraseBlockSpinBox *box : {ui->spNorRangeStart, ui->spNorRangeEnd}) {
        box->setChipSizeLog2(ui->spNorDeviceSize->value());
        box->setChipCount(ui->spNorChipCount->value());
    }
    recountNorRegions();
    // Labels of fields that no slot has touched yet (a disabled region whose
    // values equal the form's) still read in the size text of the others.
    updateNorDeviceLabel();
    for (int n = 1; n <= 4; ++n)
        showNorRegionTotal(n);
}

void MainWindow::updateNorDeviceLabel()
{
    const quint64 total = quint64(ui->spNorChipCount->value()) << ui->spNorDeviceSize->value();
    ui->lblNorDeviceSizeTotal->setText(tr("%1 total").arg(formatSize(total)));
}

void MainWindow::on_spNorDeviceSize_valueChanged(int value)
{
    updateNorDeviceLabel();
    norParams.deviceSizeLog2 = value;
    ui->spNorRangeStart->setChipSizeLog2(value);
    ui->spNorRangeEnd->setChipSizeLog2(value);
    updateNorRange();
}

void MainWindow::on_spNorChipCount_valueChanged(int value)
{
    updateNorDeviceLabel();
    norParams.chipCount = value;
    ui->spNorRangeStart->setChipCount(value);
    ui->spNorRangeEnd->setChipCount(value);
    updateNorRange();
}

void MainWindow::storeNorRegion(int n)
{
    const NorRegionWidgets w = regionWidgets(ui, n);
    NorRegion &region = norParams.regions.region[n - 1];
    region.blockSize = quint32(w.blockSize->value());
    region.blockCount = w.blockCount->value();
    showNorRegionTotal(n);
}

void MainWindow::showNorRegionTotal(int n)
{
    const NorRegionWidgets w = regionWidgets(ui, n);
    const quint64 total = quint64(quint32(w.blockSize->value())) * quint64(qMax(0, w.blockCount->value()));
    w.total->setText(tr("%1 total").arg(formatSize(total)));
}

void MainWindow::recountNorRegions()
{
    norParams.regions.regionCount = 1 + (ui->cboxNorRegion2->isChecked() ? 1 : 0)
                                    + (ui->cboxNorRegion3->isChecked() ? 1 : 0)
                                    + (ui->cboxNorRegion4->isChecked() ? 1 : 0);
}

void MainWindow::norRegionToggled(int n, bool checked)
{
    const NorRegionWidgets w = regionWidgets(ui, n);
    w.blockSize->setEnabled(checked);
    w.x->setEnabled(checked);
    w.blockCount->setEnabled(checked);
    w.total->setEnabled(checked);
    if (n < 4) {
        // Regions in use stay consecutive: without this one, none after it.
        QCheckBox *next = regionWidgets(ui, n + 1).enable;
        if (!checked)
            next->setChecked(false);
        next->setEnabled(checked);
    }
    storeNorRegion(n);
    recountNorRegions();
    updateNorRange();
}

void MainWindow::on_spNorRegion1BlockSize_valueChanged(int)
{
    storeNorRegion(1);
    updateNorRange();
}

void MainWindow::on_spNorRegion1BlockCount_valueChanged(int)
{
    storeNorRegion(1);
    updateNorRange();
}

void MainWindow::on_cboxNorRegion2_toggled(bool checked)
{
    norRegionToggled(2, checked);
}

void MainWindow::on_spNorRegion2BlockSize_valueChanged(int)
{
    storeNorRegion(2);
    updateNorRange();
}

void MainWindow::on_spNorRegion2BlockCount_valueChanged(int)
{
    storeNorRegion(2);
    updateNorRange();
}

void MainWindow::on_cboxNorRegion3_toggled(bool checked)
{
    norRegionToggled(3, checked);
}

void MainWindow::on_spNorRegion3BlockSize_valueChanged(int)
{
    storeNorRegion(3);
    updateNorRange();
}

void MainWindow::on_spNorRegion3BlockCount_valueChanged(int)
{
    storeNorRegion(3);
    updateNorRange();
}

void MainWindow::on_cboxNorRegion4_toggled(bool checked)
{
    norRegionToggled(4, checked);
}

void MainWindow::on_spNorRegion4BlockSize_valueChanged(int)
{
    storeNorRegion(4);
    updateNorRange();
}

void MainWindow::on_spNorRegion4BlockCount_valueChanged(int)
{
    storeNorRegion(4);
    updateNorRange();
}

void MainWindow::on_cboxNorRangeStart_toggled(bool checked)
{
    ui->spNorRangeStart->setEnabled(checked);
    norParams.rangeStartEnabled = checked ? 1 : 0;
    updateNorRange();
}

void MainWindow::on_spNorRangeStart_valueChanged(int value)
{
    norParams.rangeStart = quint32(value);
    updateNorRange();
}

void MainWindow::on_cboxNorRangeEnd_toggled(bool checked)
{
    ui->spNorRangeEnd->setEnabled(checked);
    norParams.rangeEndEnabled = checked ? 1 : 0;
    updateNorRange();
}

void MainWindow::on_spNorRangeEnd_valueChanged(int value)
{
    norParams.rangeEnd = quint32(value);
    updateNorRange();
}

void MainWindow::on_cboxNorRangeSync_toggled(bool checked)
{
    norParams.rangeSync = checked ? 1 : 0;
}

void MainWindow::on_cbNorWriteMethod_currentIndexChanged(int index)
{
    norParams.writeMethod = index;
    // The chunk size only matters to buffered writes.
    ui->spNorBufferedMaxBytes->setEnabled(index == 0);
}

void MainWindow::on_spNorBufferedMaxBytes_valueChanged(int value)
{
    norParams.bufferedMaxBytes = 1 << value;
}

void MainWindow::updateNorRange()
{
    // Every box change below runs that box's slot, which stores the value and
    // comes back here; the nesting ends once the values stop changing.

    // The range holds at least the block that contains its start. The region
    // table describes one chip, so the boundary is looked up inside the
    // start's chip. A layout without block sizes has no boundary: nothing to
    // hold then.
    const int log2 = qBound(0, norParams.deviceSizeLog2, 31);
    const quint32 chipMask = (quint32(1) << log2) - 1;
    const quint32 chipBase = norParams.rangeStart & ~chipMask;
    const quint32 next = nextBlockBoundary(norParams.regions, norParams.rangeStart & chipMask);
    int endMinimum = 0;
    if (next != 0xFFFFFFFFu)
        endMinimum = int(qMin<quint64>(quint64(chipBase) + next, INT_MAX));
    ui->spNorRangeEnd->setMinimum(endMinimum);

    if (!norParams.rangeStartEnabled)
        ui->spNorRangeStart->setValue(0);
    if (!norParams.rangeEndEnabled) {
        const quint32 arrayEnd = quint32(norParams.chipCount) << norParams.deviceSizeLog2;
        ui->spNorRangeEnd->setValue(int(qMin<quint32>(arrayEnd, INT_MAX)));
    }

    const quint32 size = norParams.rangeEnd - norParams.rangeStart;
    ui->lblNorRangeSize->setText(tr("%1 total").arg(formatSize(size)));
}
