#pragma once
// The export.xml and import.xml statements of a report definition and the
// report's export and import parts that answer for them.

// Enters the statements' parsers in the compiler and the parts' maker in
// the object classes (done when the module is loaded).
void rpInstallXMLDefinitions();
