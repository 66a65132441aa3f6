#pragma once
// The platform's advertisements: the game-info service's reply (command 1028) holds an AdInfo
// document whose AdContent lists picture advertisements, one a line, as
// "PIC:" + picture URL + "|" + link.  The pictures are fetched into data/img/ and the list is
// handed to the main window with WM_AD_UPDATED.

#include "services/websettings.h"

#include <optional>
#include <string>
#include <vector>

class CCommonThread;

// One advertisement as the main window shows it.
struct AdItem {
    std::u16string link;
    std::u16string pictureFile;  // "data/img/<file name of the picture URL>"
};
using AdItemList = std::vector<AdItem>;  // WM_AD_UPDATED's lParam points at one

struct AdLine {
    std::string pictureUrl;  // system code page
    std::string link;
};

// The text of the last AdContent child of the root AdInfo (system code page in and out);
// nullopt when there is no AdInfo.
std::optional<std::string> AdContentOfXml(const std::string& xml);

// The picture advertisements of an AdContent text, in order.  Lines that do not start with
// "PIC:" or lack the "|" are skipped; a line's final "\r" is not part of its link.
std::vector<AdLine> ParseAdContent(const std::string& content);

// The body of the advertisement run (on the calling thread): asks the service thread for the
// advertisements and, for picture advertisements (kind 1), fetches each picture and sends the
// list to the main window when it is not empty.  Answers the list sent.
AdItemList DownloadAdvertisements(CCommonThread& thread, const WebSettings& settings);

// Runs DownloadAdvertisements on a one-shot thread; false when it could not be started.
bool DownloadAd(CCommonThread& thread, const WebSettings& settings);
