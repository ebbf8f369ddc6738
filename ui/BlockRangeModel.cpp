// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "ui/BlockRangeModel.h"

#include <algorithm>

BlockRangeModel::BlockRangeModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void BlockRangeModel::setCount(int count)
{
    count = qMax(0, count);
    if (count == m_count)
        return;
    if (m_count > 0) {
        beginRemoveRows(QModelIndex(), 0, m_count - 1);
        m_count = 0;
        endRemoveRows();
    }
    if (count > 0) {
        beginInsertRows(QModelIndex(), 0, count - 1);
        m_count = count;
        endInsertRows();
    }
}

QModelIndex BlockRangeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || row >= m_count || column != 0 || parent.isValid())
        return QModelIndex();
    return createIndex(row, 0);
}

int BlockRangeModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_count;
}

QVariant BlockRangeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.parent().isValid() || index.row() >= m_count)
        return QVariant();
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return QString::number(index.row());
    return QVariant();
}

bool BlockRangeModel::removeRows(int row, int count, const QModelIndex &parent)
{
    // Only the whole list can go: the items are always 0 .. count - 1, so that
    // every index equals its block number.
    if (parent.isValid() || row != 0 || count != m_count)
        return false;
    setCount(0);
    return true;
}

QModelIndexList BlockRangeModel::match(const QModelIndex &start, int role, const QVariant &value,
                                       int hits, Qt::MatchFlags flags) const
{
    const int matchType = int(flags & Qt::MatchTypeMask);
    const bool startsWith = matchType == Qt::MatchStartsWith;
    const bool whole = matchType == Qt::MatchExactly || matchType == Qt::MatchFixedString;
    // Anything but the one-hit text searches of views and combo boxes goes the
    // generic way.
    if ((role != Qt::DisplayRole && role != Qt::EditRole) || hits != 1 || (!startsWith && !whole)
        || (flags & Qt::MatchRecursive) || !start.isValid() || start.model() != this
        || value.userType() != QMetaType::QString) {
        return QAbstractListModel::match(start, role, value, hits, flags);
    }

    const QString text = value.toString();
    const qint64 from = start.row();
    const bool wrap = flags & Qt::MatchWrap;
    auto found = [&](qint64 row) { return QModelIndexList{index(int(row), 0)}; };

    if (text.isEmpty()) // every item starts with nothing; none is empty
        return startsWith ? found(from) : QModelIndexList();
    // Only a plain decimal number can be an item's text (no sign, no leading
    // zero but for 0 itself, at most ten digits).
    const auto asciiDigit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    if (text.size() > 10 || !std::all_of(text.begin(), text.end(), asciiDigit)
        || (text.size() > 1 && text.at(0) == QLatin1Char('0'))) {
        return QModelIndexList();
    }
    const qint64 prefix = text.toLongLong();
    if (prefix >= m_count)
        return QModelIndexList();

    // The items starting with the prefix: prefix itself, then the runs
    // prefix * 10^k .. (prefix + 1) * 10^k - 1 for k = 1, 2, ... (none for 0).
    qint64 best = -1;
    qint64 lo = prefix;
    qint64 hi = prefix;
    while (lo < m_count) {
        const qint64 last = std::min<qint64>(hi, m_count - 1);
        if (last >= from) {
            const qint64 candidate = std::max(lo, from);
            if (best < 0 || candidate < best)
                best = candidate;
        }
        if (!startsWith || prefix == 0)
            break;
        lo *= 10;
        hi = hi * 10 + 9;
    }
    if (best >= 0)
        return found(best);
    // Nothing from the start onwards: the first match from the top is the
    // prefix itself.
    if (wrap && prefix < from)
        return found(prefix);
    return QModelIndexList();
}
