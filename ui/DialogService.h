// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

// Every dialog the main window shows goes through this interface, so that
// tests can answer the dialogs and read what was shown instead of blocking on
// a modal box.
class DialogService
{
public:
    virtual ~DialogService() = default;

    // Empty when the user cancelled.
    virtual QString getOpenFileName(QWidget *parent, const QString &caption,
                                    const QString &directory, const QString &filter) = 0;
    virtual QString getSaveFileName(QWidget *parent, const QString &caption,
                                    const QString &directory, const QString &filter) = 0;
    // Single-line text input with normal echo; *ok tells whether it was accepted.
    virtual QString getText(QWidget *parent, const QString &title, const QString &label,
                            const QString &text, bool *ok) = 0;

    // Modal boxes with a single OK button and no default button.
    virtual void critical(QWidget *parent, const QString &title, const QString &text) = 0;
    virtual void warning(QWidget *parent, const QString &title, const QString &text) = 0;
    virtual void information(QWidget *parent, const QString &title, const QString &text) = 0;
    // Yes/No box with No as the default; true for Yes. Escape and closing answer No.
    virtual bool question(QWidget *parent, const QString &title, const QString &text) = 0;
    // A question with a button for each of `buttons`, in order; the last one
    // is the default and what Escape and closing choose. Returns the index of
    // the button chosen.
    virtual int choose(QWidget *parent, const QString &title, const QString &text, const QStringList &buttons) = 0;

    // The real Qt dialogs.
    static DialogService &standard();
};
