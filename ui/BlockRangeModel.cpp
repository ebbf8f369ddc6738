#include "BlockRangeModel.h"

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
