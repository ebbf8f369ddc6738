// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

// Drives the real main window the way a user does: widgets by object name,
// button clicks, waiting for a job to end, and the log without time stamps.
#include <QDeadlineTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringList>
#include <QtTest>

template <typename T = QWidget>
T *windowWidget(const QWidget *window, const char *name)
{
    T *w = window->findChild<T *>(QString::fromLatin1(name));
    if (!w)
        qFatal("no widget %s", name);
    return w;
}

inline void clickButton(const QWidget *window, const char *button)
{
    QTest::mouseClick(windowWidget<QPushButton>(window, button), Qt::LeftButton);
}

// Cancel is enabled exactly while a job runs.
inline bool jobRunning(const QWidget *window)
{
    return windowWidget<QPushButton>(window, "btnCancel")->isEnabled();
}

inline bool waitUntilIdle(const QWidget *window, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (jobRunning(window)) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(1);
    }
    return true;
}

inline QStringList logLines(const QWidget *window)
{
    static const QRegularExpression stamp(QStringLiteral("^\\[[^\\]]*\\] "));
    QStringList lines;
    const QString all = windowWidget<QPlainTextEdit>(window, "logBox")->toPlainText();
    if (!all.isEmpty())
        for (QString line : all.split('\n'))
            lines << line.remove(stamp);
    return lines;
}

// The log's lines without a job's summary line, which carries a measured
// time and rate.
inline QStringList withoutSummary(QStringList lines)
{
    static const QRegularExpression summary(
        QStringLiteral("^(NOR|NAND|CFI) [a-z]+ (completed|canceled|stopped|ended)\\b.* in \\d+\\.\\d s"));
    lines.removeIf([](const QString &line) { return summary.match(line).hasMatch(); });
    return lines;
}
