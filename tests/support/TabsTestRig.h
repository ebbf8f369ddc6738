// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

// Drives the real main window through its widgets, as a user or a preset
// would, and reads the records its tabs keep current.

#include "ui/MainWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

class TabsTestRig
{
public:
    TabsTestRig()
    {
        // Never the user's own settings store.
        QStandardPaths::setTestModeEnabled(true);
        window = std::make_unique<MainWindow>();
    }

    template <typename T>
    T *widget(const char *name) const
    {
        T *w = window->findChild<T *>(QLatin1String(name));
        if (!w)
            qFatal("no widget %s", name);
        return w;
    }
    QCheckBox *check(const char *name) const { return widget<QCheckBox>(name); }
    QComboBox *combo(const char *name) const { return widget<QComboBox>(name); }
    QSpinBox *spin(const char *name) const { return widget<QSpinBox>(name); }
    QString label(const char *name) const { return widget<QLabel>(name)->text(); }
    QString shown(const char *spinName) const
    {
        return spin(spinName)->findChild<QLineEdit *>()->text();
    }

    const CommonOptions &common() const { return window->commonOptionsRecord(); }
    const NorJobParams &nor() const { return window->norParamsRecord(); }
    const NandJobParams &nand() const { return window->nandParamsRecord(); }

    std::unique_ptr<MainWindow> window;
};
