#pragma once
// The parameter manager's script properties: a named parameter (possibly of numbered modules, numbered
// parameters and numbered sub-parameters), any parameter of any module, module attributes and global counts.
// Created by ParamKeyWords::createObject; see AMM_ObjectAccessor.h for the calling protocol.
//
// Accessors hold global parameter indices and module indices taken when the path was compiled; every index is
// checked again at each call. Reads of a missing target give 0, writes to it change nothing.

#include "AudioModulesFrame/AMM_ObjectAccessor.h"

class AM_AudioMan;
class AM_ParaMan;

// Attributes named after a parameter part.
enum AM_ParamAttribute : int {
    AM_ParamAttr_Value = 0,
    AM_ParamAttr_Type = 1,
    AM_ParamAttr_Id = 2,
    AM_ParamAttr_Min = 3,
    AM_ParamAttr_Max = 4,
    AM_ParamAttr_ModuleId = 5,
    AM_ParamAttr_ModSource = 6
};
// "type", "id", "min", "max", "moduleID", "modSource"; -1 for any other name.
int AM_paramAttributeFromName(const char* name);

// Reads and writes of one resolved parameter, shared by the parameter properties.
class AM_ParameterAttributeAccess {
public:
    static int readInt(AM_ParaMan* paraMan, int index, int attribute);
    static float readFloat(AM_ParaMan* paraMan, int index, int attribute);
    // Only the value of a parameter that is neither a meter nor a data block and has none of the flags 0x500.
    static bool write(AM_ParaMan* paraMan, int index, int attribute, float value, bool log);
};

class AM_ParamProperty : public AMM_ObjectProperty {
public:
    static constexpr int kMaxModules = 8;

    // global: the whole table, indexed (from 0) by the index of name part 2.
    AM_ParamProperty(AM_ParaMan* paraMan, int attribute, bool global);

    int callInt() override;
    float callFloat() override;
    void setInt(int value) override;
    void setFloat(float value) override;
    // The global index the current index values select, or -1.
    int chooseRecord();

    int moduleCount = 0;
    int paramCount = 1;
    int paramStride = 0;
    int subCount = 1;
    int subStride = 0;
    bool global = false;
    int attribute = 0;
    int baseRecords[kMaxModules] = {-1, -1, -1, -1, -1, -1, -1, -1}; // per module: the base parameter
    AM_ParaMan* paraMan;
};

class AM_AnyParamProperty : public AMM_ObjectProperty {
public:
    static constexpr int kMaxModules = 8;

    // modules: module indices; a first entry -1 means any module of the engine, chosen by index.
    AM_AnyParamProperty(AM_ParaMan* paraMan, int attribute, const int* modules, int count);

    int callInt() override;
    float callFloat() override;
    void setInt(int value) override;
    void setFloat(float value) override;
    int resolveParameter();

    int attribute = 0;
    int modules[kMaxModules] = {};
    int moduleCount = 0;
    AM_ParaMan* paraMan;
};

class AM_AnyModuleProperty : public AMM_ObjectProperty {
public:
    static constexpr int kMaxModules = 8;
    enum Kind { Active = 0, ModuleIndex = 1, ParameterCount = 2 };

    AM_AnyModuleProperty(AM_ParaMan* paraMan, int kind, const int* modules, int count);

    int callInt() override;
    float callFloat() override;
    void setInt(int) override {}
    void setFloat(float) override {}
    AM_AudioObject* resolveModule();

    int kind = 0;
    int modules[kMaxModules] = {};
    int moduleCount = 0;
    AM_ParaMan* paraMan;
};

class AM_GlobalProperty : public AMM_ObjectProperty {
public:
    enum Kind { NumModules = 0, NumParameters = 1 };

    AM_GlobalProperty(AM_AudioMan* engine, int kind);

    int callInt() override;
    float callFloat() override;
    void setInt(int) override {}
    void setFloat(float) override {}

    int kind = 0;
    AM_AudioMan* engine;
};

// The module of that index: the process-info table when it holds it, else a search of the module tree.
AM_AudioObject* AM_scriptModuleAt(AM_ParaMan* paraMan, int index);
