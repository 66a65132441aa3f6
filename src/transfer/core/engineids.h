#pragma once
// The download engine's two process-wide ids: the engine user id (the id the engine's servers know
// this installation by) and the affiliate id (the engine's union id).  They live in section
// "Option" of "tovi.ini" in the user's configuration folder and are mirrored into the registry
// under HKCU\Software\Tovi.  Both are 0 until read.  GUI thread only.

#include <cstdint>
#include <string>

// Loads both ids: a non-zero id in tovi.ini wins and is copied to the registry; the registry is
// read (and copied back to the ini file) only when the ini file gives neither.  False when
// neither place held them.
bool ReadEngineUserIds();

// Stores both ids in tovi.ini and in the registry; always true.
bool WriteEngineUserIds();

uint32_t EngineUserId();
uint32_t EngineAffiliateId();
void SetEngineUserId(uint32_t id);
void SetEngineAffiliateId(uint32_t id);

// Where the ids are kept; tests point them at their own files ("" = the defaults).
void SetEngineIdStorePaths(const std::string& iniFile, const std::string& registryFile);
