#pragma once
// What the store's tests share: a temporary data folder, the engine ids and the debug log kept
// in it, task-list items as the store writes them, and the shape of a task-list file.

#include "common/debuglog.h"
#include "fakekestrel.h"
#include "platform/markup.h"
#include "tempdir.h"
#include "transfer/core/engineids.h"
#include "transfer/core/tasklistdocument.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace transfertest {

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        data_ = dir_.File("data");
        std::filesystem::create_directories(data_);
        taskList_ = data_ + "/tasklist.xml";
        SetEngineIdStorePaths(dir_.File("tovi.ini"), dir_.File("registry.ini"));
        SetEngineUserId(0);
        SetEngineAffiliateId(0);
        SetDebugLogFolder(dir_.path());
    }
    void TearDown() override {
        SetEngineIdStorePaths("", "");
        SetDebugLogFolder("");
    }

    std::u16string U(const std::string& utf8) const {
        return std::u16string(utf8.begin(), utf8.end());  // the tests' paths are ASCII
    }

    testsupport::TempDir dir_;
    std::string data_;
    std::string taskList_;
};

// A DownloadIng item as the store writes it.
inline std::string DownloadingItem(const std::string& name, const std::string& url,
                                   const std::string& status = "6", const std::string& extra = "") {
    return "<Task_Item><StatusTag>" + status +
           "</StatusTag><Handle>7</Handle><Size>1000</Size><GameId>5</GameId>"
           "<StartTimeLow>1</StartTimeLow><StartTimeHigh>2</StartTimeHigh><UseTime>30</UseTime>"
           "<Name>" +
           name + "</Name><Path>/saves</Path><InstallPath>/games</InstallPath><Url>" + url +
           "</Url>" + extra + "</Task_Item>";
}

// A DownloadEd item as the store writes it.
inline std::string DownloadedItem(const std::string& name, const std::string& url,
                                  const std::string& averageSpeed = "100",
                                  const std::string& installPath = "/games") {
    return "<Task_Item><Handle>7</Handle><Size>1000</Size><GameId>5</GameId><AverageSpeed>" +
           averageSpeed +
           "</AverageSpeed><StartTimeLow>1</StartTimeLow><StartTimeHigh>2</StartTimeHigh>"
           "<FinishTimeLow>3</FinishTimeLow><FinishTimeHigh>4</FinishTimeHigh><Name>" +
           name + "</Name><Path>/saves</Path><InstallPath>" + installPath + "</InstallPath><Url>" +
           url + "</Url></Task_Item>";
}

// The file as "Root[Section(item names or tags),...]" (items by their Name, other elements by
// tag); "unreadable" when it does not parse.
inline std::string TaskListShape(const std::string& path) {
    platform::CMarkup xml;
    if (!xml.Load(path)) return "unreadable";
    std::string shape;
    while (xml.FindElem()) {
        shape += xml.GetTagName() + "[";
        xml.IntoElem();
        bool firstSection = true;
        while (xml.FindElem()) {
            shape += (firstSection ? "" : ",") + xml.GetTagName() + "(";
            firstSection = false;
            xml.IntoElem();
            bool firstItem = true;
            while (xml.FindElem()) {
                shape += firstItem ? "" : " ";
                firstItem = false;
                shape +=
                    xml.GetTagName() == "Task_Item" ? ItemField(xml, "Name") : xml.GetTagName();
            }
            xml.OutOfElem();
            shape += ")";
        }
        xml.OutOfElem();
        shape += "]";
    }
    return shape;
}

}  // namespace transfertest
