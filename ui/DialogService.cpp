#include "DialogService.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace {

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
};

} // namespace

DialogService &DialogService::standard()
{
    static QtDialogService service;
    return service;
}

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
