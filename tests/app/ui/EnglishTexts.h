// The texts of a test: the source tree's English table and an empty current table in a
// temporary folder, both read afresh; the program's own table names come back when it goes.
#pragma once

#include "app/ui/TextManager.h"

#include "tests/support/TestUtil.h"

#include <string>

namespace pelmtest {

class EnglishTexts {
public:
    EnglishTexts() : m_English(SourceDir() + "/data/Languages/English.xml"), m_Current(m_Dir.File("text.xml")) {
        TextManager::TextFile = m_Current.c_str();
        TextManager::EnglishFile = m_English.c_str();
        TextManager::ResetForTests();
    }
    ~EnglishTexts() {
        TextManager::ResetForTests();
        TextManager::TextFile = "text.xml";
        TextManager::EnglishFile = "Languages/English.xml";
    }
    EnglishTexts(const EnglishTexts &) = delete;
    EnglishTexts &operator=(const EnglishTexts &) = delete;

private:
    TempDir m_Dir;
    std::string m_English, m_Current;
};

} // namespace pelmtest
