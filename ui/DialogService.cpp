// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "ui/DialogService.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace {

// Answers the dialog interface with Qt's own modal boxes and hands out one shared instance through
// standard(). A call returns only when the user has closed the box, and an event loop runs
// meanwhile, so queued signals can change the caller's state before it goes on. The plain dialogs
// use Qt's static functions; choose() builds its box itself, as its buttons carry the caller's
// texts.
class QtDialogService : public DialogService
{
public:
    QString getOpenFileName(QWidget *parent, const QString &caption,
                            const QString &directory, const QString &filter) override
    {
        return QFileDialog::getOpenFileName(parent, caption, directory, filter);
    }

    QString getSaveFileName(QWidget *parent, const QString &caption,
                            const QString &directory, const QString &filter) override
    {
        return QFileDialog::getSaveFileName(parent, caption, directory, filter);
    }

    QString getText(QWidget *parent, const QString &title, const QString &label,
                    const QString &text, bool *ok) override
    {
        // An accepted empty text and a cancelled box both return an empty string; only *ok tells
        // them apart.
        return QInputDialog::getText(parent, title, label, QLineEdit::Normal, text, ok);
    }

    void critical(QWidget *parent, const QString &title, const QString &text) override
    {
        QMessageBox::critical(parent, title, text, QMessageBox::Ok, QMessageBox::NoButton);
    }

    void warning(QWidget *parent, const QString &title, const QString &text) override
    {
        QMessageBox::warning(parent, title, text, QMessageBox::Ok, QMessageBox::NoButton);
    }

    void information(QWidget *parent, const QString &title, const QString &text) override
    {
        QMessageBox::information(parent, title, text, QMessageBox::Ok, QMessageBox::NoButton);
    }

    bool question(QWidget *parent, const QString &title, const QString &text) override
    {
        return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No)
               == QMessageBox::Yes;
    }

    int choose(QWidget *parent, const QString &title, const QString &text, const QStringList &buttons) override
    {
        QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
        QList<QAbstractButton *> added;
        for (int i = 0; i < buttons.size(); ++i)
            added << box.addButton(buttons.at(i), i + 1 == buttons.size() ? QMessageBox::RejectRole
                                                                           : QMessageBox::AcceptRole);
        // last() must not be called on an empty list.
        if (!added.isEmpty()) {
            box.setDefaultButton(qobject_cast<QPushButton *>(added.last()));
            box.setEscapeButton(added.last());
        }
        box.exec();
        const int chosen = int(added.indexOf(box.clickedButton()));
        // A clicked button that is not in the list counts as the last one: with three buttons, -1
        // becomes 2. Without any buttons the result is -1.
        return chosen < 0 ? int(added.size()) - 1 : chosen;
    }
};

} // namespace

DialogService &DialogService::standard()
{
    // Made on the first call and kept until the program ends; callers must not delete it. It holds
    // no state, so all windows can share it.
    static QtDialogService service;
    return service;
}
