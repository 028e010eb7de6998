/*
 * Composes a PROPERTY script line as one string, which is then returned, appended or written to a
 * file. The line feed comes first, so a line closes whatever text precedes it and leaves its own
 * end open.
 */
#include "gui/AM_ScriptWriter.h"

#include "gui/AM_ScriptReader.h"

namespace AM_ScriptWriter
{
std::string propertyLine(const char* control, const char* property, int id, const char* value)
{
    std::string line = "\nPROPERTY control='";
    line += AM_ScriptReader::quoted(control);
    line += "' name='";
    line += AM_ScriptReader::quoted(property);
    line += "' id='";
    line += std::to_string(id);
    line += "' value='";
    line += AM_ScriptReader::quoted(value);
    line += '\'';
    return line;
}

void addProperty(std::string& text, const char* control, const char* property, int id, const char* value)
{
    text += propertyLine(control, property, id, value);
}

void writeProperty(FILE* file, const char* control, const char* property, int id, const char* value)
{
    if (!file)
        return;
    const std::string line = propertyLine(control, property, id, value);
    // Written by length rather than as a format, so a "%" in a value stays plain text.
    std::fwrite(line.data(), 1, line.size(), file);
}
} // namespace AM_ScriptWriter
