// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include <QAbstractListModel>

// The items 0, 1, ... count - 1 of a block-range combo box, each shown as its
// decimal block number. The texts are made when a view asks for them, so a
// chip of millions of blocks costs no more than one of a few.
class BlockRangeModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit BlockRangeModel(QObject *parent = nullptr);

    // Replaces the items by 0 .. count - 1 (count 0 leaves the list empty).
    // Growing from empty inserts rows, so a combo box selects item 0 as it
    // would after its first added item.
    void setCount(int count);
    int count() const { return m_count; }

    // Views ask for every row when they lay out the list, so index() answers
    // without the generic row and column count calls.
    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    // Typing a block number into a closed combo box searches the list for the
    // first item that starts with the typed text. The generic search reads
    // every item, a second per keystroke on a big chip; the numbers are found
    // by arithmetic here instead.
    QModelIndexList match(const QModelIndex &start, int role, const QVariant &value, int hits = 1,
                          Qt::MatchFlags flags = Qt::MatchFlags(Qt::MatchStartsWith | Qt::MatchWrap)) const override;

private:
    int m_count = 0;
};
