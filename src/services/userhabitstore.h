#pragma once
// The usage events that have not reached the analysis service yet, oldest first, mirrored in
// data/UserHabit.dat so that they survive the run.
//
// File (little-endian): +0 u32 N, +4 u32 byte length N × 28, +8 the N records.  Every change
// rewrites the whole file through a temporary file, so a crash leaves the old or the new file.
// A file that does not hold exactly what its head says is ignored (and replaced at the next save).
//
// One store exists while the service thread runs; only that thread uses it, so it has no lock.

#include "services/userhabit.h"

#include <string>
#include <vector>

class CUserHabitStore;

// The store of the running service thread, or null.
extern CUserHabitStore* g_UserHabitStore;

class CUserHabitStore {
public:
    // `programFolder` holds data/; the store makes itself g_UserHabitStore and loads the file.
    explicit CUserHabitStore(const std::string& programFolder);
    ~CUserHabitStore();  // clears g_UserHabitStore when it points here
    CUserHabitStore(const CUserHabitStore&) = delete;
    CUserHabitStore& operator=(const CUserHabitStore&) = delete;

    // Appends n records and saves the file.
    void Append(const USERHABIT_DATA* records, int n);
    int GetCount() const { return static_cast<int>(records_.size()); }
    // Copies the first min(n, count) records into `buffer`; returns how many.
    int CopyFirst(USERHABIT_DATA* buffer, int n) const;
    // Removes the first min(n, count) records and saves the file.
    void DropFirst(int n);

    // Writes the whole file; false when it could not be written (the old file stays then).
    bool SaveFile() const;
    // Reads the file into the store when it is valid; false (store empty) otherwise.
    bool LoadFile();

    const std::string& FilePath() const { return path_; }

private:
    std::string path_;
    std::vector<USERHABIT_DATA> records_;
};
