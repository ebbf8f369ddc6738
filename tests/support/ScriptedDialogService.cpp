// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "tests/support/ScriptedDialogService.h"

// Each dialog request passes its arguments to record(), which appends them to one list, and then
// returns at once, so no window opens and no test waits for a user. Replies come off the front of
// queues that the test fills before the request. Open and save requests share the file name queue,
// so names must be queued in the order the two are asked. Afterwards messages() picks the recorded
// texts of one kind.
QStringList ScriptedDialogService::messages(Kind kind) const
{
    QStringList result;
    for (const Shown &s : shown) {
        if (s.kind == kind)
            result << s.text;
    }
    return result;
}

void ScriptedDialogService::record(Kind kind, QWidget *parent, const QString &title,
                                   const QString &text, const QString &initial)
{
    Shown s;
    s.kind = kind;
    s.title = title;
    s.text = text;
    s.initial = initial;
    s.parent = parent;
    shown << s;
}

QString ScriptedDialogService::getOpenFileName(QWidget *parent, const QString &caption,
                                               const QString &directory, const QString &filter)
{
    // The filter is stored as the text, so messages(OpenFile) returns filters, not captions.
    record(OpenFile, parent, caption, filter, directory);
    return fileNames.isEmpty() ? QString() : fileNames.takeFirst();
}

QString ScriptedDialogService::getSaveFileName(QWidget *parent, const QString &caption,
                                               const QString &directory, const QString &filter)
{
    record(SaveFile, parent, caption, filter, directory);
    return fileNames.isEmpty() ? QString() : fileNames.takeFirst();
}

QString ScriptedDialogService::getText(QWidget *parent, const QString &title,
                                       const QString &label, const QString &text, bool *ok)
{
    record(TextInput, parent, title, label, text);
    // Read before takeFirst() shortens the queue. A queued empty string still sets ok to true,
    // unlike a cancel.
    const bool accepted = !texts.isEmpty();
    if (ok)
        *ok = accepted;
    return accepted ? texts.takeFirst() : QString();
}

void ScriptedDialogService::critical(QWidget *parent, const QString &title, const QString &text)
{
    record(Critical, parent, title, text);
}

void ScriptedDialogService::warning(QWidget *parent, const QString &title, const QString &text)
{
    record(Warning, parent, title, text);
}

void ScriptedDialogService::information(QWidget *parent, const QString &title, const QString &text)
{
    record(Information, parent, title, text);
}

bool ScriptedDialogService::question(QWidget *parent, const QString &title, const QString &text)
{
    record(Question, parent, title, text);
    return answers.isEmpty() ? false : answers.takeFirst();
}

int ScriptedDialogService::choose(QWidget *parent, const QString &title, const QString &text,
                                  const QStringList &buttons)
{
    record(Choice, parent, title, text, buttons.join(QLatin1Char('|')));
    // Three buttons and no scripted choice give 2; an empty button list gives -1.
    return choices.isEmpty() ? int(buttons.size()) - 1 : choices.takeFirst();
}
