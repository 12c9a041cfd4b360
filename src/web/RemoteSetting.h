#pragma once
// The maker's settings as a flat list of numbered texts: dangerous extensions (101..),
// file types with their extensions (301..) and spoof address ranges (501..).
#include "core/Data.h"

class TRemoteSetting : public TData {
public:
    TRemoteSetting();
    TRemoteSetting(int32_t id, std::string value);
    int32_t SettingId = 0;
    std::string SettingValue;

    void SaveToFile(TextFile& f) override;
    void LoadFromFile(TextFile& f) override;
};

class TRemoteSettingLst : public TData {
public:
    TRemoteSettingLst();

    void LoadChild(TextFile& f, uint8_t tag) override;
    void ClearAll();
    void Append(int32_t id, std::string value);
};
