#pragma once
// PresetAdapter: an importer that another product registers with the audio manager so the state reader can
// translate that product's state texts. The audio manager finds adapters by their name text (the other product's
// plug-in id) and deletes the adapters it stores when it is destroyed.

#include <cstring>

class PresetAdapter {
public:
    // Keeps at most 63 bytes of the name text.
    explicit PresetAdapter(const char* nameText)
    {
        if (nameText)
            std::strncpy(name, nameText, sizeof name - 1);
    }
    virtual ~PresetAdapter() = default;
    PresetAdapter(const PresetAdapter&) = delete;
    PresetAdapter& operator=(const PresetAdapter&) = delete;

    // Whether the parameter names of that module section need translating.
    virtual bool translateModule(const char* moduleName) = 0;
    // The parameter name to use in place of the given one.
    virtual const char* translateParameter(const char* parameterName) = 0;
    virtual void end() = 0;
    // Whether parameters the text does not mention are to be reset.
    virtual bool hasDefaults() = 0;
    virtual void begin() = 0;

    const char* getNameText() const { return name; }

private:
    char name[64] = {};
};
