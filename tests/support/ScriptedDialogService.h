// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "ui/DialogService.h"

#include <QList>
#include <QString>
#include <QStringList>

// Answers the window's dialogs from a script and records what was asked.
// A request without a scripted answer gets the cancel answer (empty file
// name, text input not accepted, No).
class ScriptedDialogService : public DialogService
{
public:
    enum Kind { Critical, Warning, Information, Question, OpenFile, SaveFile, TextInput, Choice };

    struct Shown
    {
        Kind kind = Information;
        QString title;     // box title, dialog caption
        QString text;      // box message, text-input label, file filter
        QString initial;   // start directory, initial input text, a choice's buttons joined by "|"
        QWidget *parent = nullptr;
    };

    // Answers, each used once, first in first out.
    QStringList fileNames;
    QStringList texts;
    QList<bool> answers;
    // Indexes of the buttons choose() answers; without one it answers the
    // last button (Cancel).
    QList<int> choices;

    // Everything shown, in order.
    QList<Shown> shown;

    // The texts of the boxes of one kind, in order.
    QStringList messages(Kind kind) const;
    // The last request, or a default Shown when there was none.
    Shown last() const { return shown.isEmpty() ? Shown{} : shown.last(); }

    QString getOpenFileName(QWidget *parent, const QString &caption,
                            const QString &directory, const QString &filter) override;
    QString getSaveFileName(QWidget *parent, const QString &caption,
                            const QString &directory, const QString &filter) override;
    QString getText(QWidget *parent, const QString &title, const QString &label,
                    const QString &text, bool *ok) override;
    void critical(QWidget *parent, const QString &title, const QString &text) override;
    void warning(QWidget *parent, const QString &title, const QString &text) override;
    void information(QWidget *parent, const QString &title, const QString &text) override;
    bool question(QWidget *parent, const QString &title, const QString &text) override;
    int choose(QWidget *parent, const QString &title, const QString &text, const QStringList &buttons) override;

private:
    void record(Kind kind, QWidget *parent, const QString &title, const QString &text,
                const QString &initial = QString());
};
