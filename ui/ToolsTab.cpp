// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

// The Tools tab: board self-test and manual line setting. These run on the
// window's thread over the window's link, so only while no job holds it.
#include "ui/MainWindow.h"
#include "ui_mainwindow.h"

#include "ui/DialogService.h"
#include "jobs/core/BoardOpenText.h"
#include "options/SizeText.h"
#include "link/ProgrammerLink.h"
#include "tools/BoardSelfTest.h"

namespace {

QString shortsTitle()
{
    return MainWindow::tr("%1 shorts information").arg(MainWindow::applicationName());
}

} // namespace

bool MainWindow::refuseLineToolsWhileBusy()
{
    if (!isBusy())
        return false;
    showWarning(tr("The board is in use by a running job. Wait until it has finished."));
    return true;
}

void MainWindow::on_btnTestShorts_clicked()
{
    if (refuseLineToolsWhileBusy())
        return;
    ProgrammerLink &link = *m_link;
    ProgrammerLink::TimeLimitScope limit(link, LineToolTransferLimitMs);
    if (!link.OpenBoard()) {
        // A board that is there but cannot be used says why. Without any board
        // there is nothing to test: no short report, no advice about the
        // board's solder joints.
        const BoardOpenFailure failure = link.openFailure();
        dialogs->critical(this, shortsTitle(),
                          failure == BoardOpenFailure::NotFound
                              ? tr("Device not found! No programmer board answered, so the board was not tested. "
                                   "Connect the board and try again.")
                              : boardOpenFailureText(failure, link.boardHolder()));
        return;
    }
    bool complete = false;
    const std::uint32_t result = TestShorts(link, &complete);
    link.CloseBoard();

    if (!complete) {
        dialogs->critical(this, shortsTitle(),
                          tr("The board stopped answering, so the test was not completed. "
                             "Please reconnect the board and try again."));
        return;
    }

    if (result == 0)
        dialogs->information(this, shortsTitle(), tr("No shorts found! Device is properly working."));
    else
        dialogs->warning(this, shortsTitle(),
                         tr("Shorts found! Please check %1!").arg(ShortedLineNames(result).join(QStringLiteral(", "))));
}

std::optional<std::uint32_t> MainWindow::lineToolValue(QLineEdit *field, std::uint32_t maximum)
{
    const NumberReading reading = parseSize(field->text(), 0, maximum);
    if (reading.ok())
        return std::uint32_t(reading.value);
    // Nothing goes to the lines: a value read as 0 in place of the typed one
    // would drive lines the user did not ask for.
    const QString reason = numberRefusal(reading);
    addStatusText(reason);
    showWarning(reason);
    field->setFocus();
    return std::nullopt;
}

void MainWindow::on_btnSetAddr_clicked()
{
    if (refuseLineToolsWhileBusy())
        return;
    const std::optional<std::uint32_t> value = lineToolValue(ui->addrEdit, AddressLinesMaximum);
    if (value)
        logLineTool(true, *value, SetAddressLines(*m_link, *value));
}

void MainWindow::on_btnSetData_clicked()
{
    if (refuseLineToolsWhileBusy())
        return;
    const std::optional<std::uint32_t> value = lineToolValue(ui->dataEdit, DataLinesMaximum);
    if (value)
        logLineTool(false, *value, SetDataLines(*m_link, *value));
}

void MainWindow::logLineTool(bool address, std::uint32_t value, bool done)
{
    const QString hex = QStringLiteral("0x%1").arg(value, 0, 16);
    if (done) {
        addStatusText(address ? tr("Address lines set to %1").arg(hex) : tr("Data lines set to %1").arg(hex));
        return;
    }
    const BoardOpenFailure failure = m_link->openFailure();
    const QString why = failure != BoardOpenFailure::None ? boardOpenFailureText(failure)
                                                          : tr("The board stopped answering.");
    addStatusText(address ? tr("Address lines not set to %1: %2").arg(hex, why)
                          : tr("Data lines not set to %1: %2").arg(hex, why));
}
