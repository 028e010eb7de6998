#pragma once
// AM_ScriptWriter: the script lines a control writes about itself, every name and text escaped with
// AM_ScriptReader::quoted so that the reader gives back exactly what was written (quotes, "=", "//", tabs).
// Every writer of control lines goes through here: a class that prints its own line cannot forget the escaping.
// Plain functions, no state, any thread. A null text is written as an empty one.

#include <cstdio>
#include <string>

namespace AM_ScriptWriter
{
// "\nPROPERTY control='<control>' name='<property>' id='<id>' value='<value>'".
std::string propertyLine(const char* control, const char* property, int id, const char* value);
// The same line appended to text.
void addProperty(std::string& text, const char* control, const char* property, int id, const char* value);
// The same line printed to file (nothing without a file).
void writeProperty(FILE* file, const char* control, const char* property, int id, const char* value);
} // namespace AM_ScriptWriter
