/*
 * Works on the address as plain text: it searches for a fixed marker and swaps, appends or cuts
 * it, leaving the other characters as they were.
 */
#include "ui/pages/catalogueurl.h"

namespace {

const QString kByDate = QStringLiteral("&action=date");
const QString kByHot = QStringLiteral("&action=hot");
const QString kListView = QStringLiteral("&model=simple");

}  // namespace

QString CatalogueSortUrl(const QString& url, bool byDate) {
    const QString& wanted = byDate ? kByDate : kByHot;
    const QString& other = byDate ? kByHot : kByDate;
    if (url.contains(wanted, Qt::CaseInsensitive)) return {};
    QString result = url;
    // "list?id=5&action=hot" sorted by date becomes "list?id=5&action=date", so the marker keeps
    // its place among the other parameters.
    const qsizetype at = url.indexOf(other, 0, Qt::CaseInsensitive);
    if (at > 0)
        result.replace(at, other.size(), wanted);
    else
        result += wanted;
    return result;
}

QString CatalogueViewUrl(const QString& url, bool listView) {
    if (listView) return IsCatalogueListView(url) ? QString() : url + kListView;
    const qsizetype at = url.indexOf(kListView, 0, Qt::CaseInsensitive);
    // Without the marker the search gives -1, so an address already in picture view ends here.
    if (at <= 0) return {};
    QString result = url;
    result.remove(at, kListView.size());
    return result;
}

bool IsCatalogueListView(const QString& url) { return url.contains(kListView, Qt::CaseInsensitive); }

bool IsCatalogueByDate(const QString& url) { return url.contains(kByDate, Qt::CaseInsensitive); }
