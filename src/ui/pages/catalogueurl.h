#pragma once
// Catalogue pages keep their sort order and view in the address: "&action=date" or "&action=hot",
// and "&model=simple" for the list view.  These helpers turn an address into the one a sort or
// view command loads.  The address keeps its own spelling (servers may have case-sensitive paths);
// the markers are found without regard to case.

#include <QString>

// The address sorted by date (byDate) or by popularity: an address that already carries the
// wanted marker gives an empty string (nothing to load); the other marker, found after the first
// character, is replaced; otherwise the wanted marker is appended.
QString CatalogueSortUrl(const QString& url, bool byDate);

// The address in list view (listView) or picture view; an empty string when it is already so.
QString CatalogueViewUrl(const QString& url, bool listView);

// True when the address shows the list view.
bool IsCatalogueListView(const QString& url);
// True when the address is sorted by date.
bool IsCatalogueByDate(const QString& url);
