// Base forms of the operations that store, show and copy objects through XML trees, files
// and editable views. Here every one answers "nothing done": false, 0, -1 or null, and an
// element's view is its name.
#include "comms/class/cClass.h"

namespace comms {

bool cClass::Save(cXml &, void *, void *) { return false; }
bool cClass::Load(cXml &, void *, cErrorPager *, void *) { return false; }
const char *cClass::GetElementView(int Index, const char *) { return GetElementID(Index); }
void cClass::LoadPostProcess(void *, void *) {}
bool cClass::FullCopy(void *, void *, cClass *, void *, void *, cClassCopyContext *) { return false; }
bool cClass::ReadFromFile(const char *) { return false; }
bool cClass::SafeReadFromFile(const char *) { return false; }
bool cClass::WriteToFile(const char *) { return false; }
bool cClass::WriteToFile(cFile *) { return false; }
bool cClass::ReadFromFile(const cFile &) { return false; }
bool cClass::WriteToString(cStr *) { return false; }
bool cClass::ReadFromString(const cStr &) { return false; }
bool cClass::Copy(cClass *, bool) { return false; }
int cClass::GetAmountOfEditableElements(void *, unsigned int) { return 0; }
int cClass::GetIndexOfEditableElement(int, void *, unsigned int) { return -1; }
cClass *cClass::GetEditableElementClass(int, void *, unsigned int) { return nullptr; }
void *cClass::GetEditableElementData(int, void *, unsigned int) { return nullptr; }
void *cClass::GetEditableElementExtra(int, void *, unsigned int) { return nullptr; }
bool cClass::GetEditableElementExpansionList(cClassExpParams *, int, void *, unsigned int, cClass *, const char *) {
    return false;
}
bool cClass::CheckIfElementIsNode(int, void *) { return false; }
bool cClass::CheckIfEditableElementIsNode(int, void *, unsigned int) { return false; }
const char *cClass::GetEditableElementName(int, void *, unsigned int) { return nullptr; }
const char *cClass::GetEditableElementView(int, void *, const char *, unsigned int) { return nullptr; }
bool cClass::CheckIfElementReadOnly(int, void *, unsigned int) { return false; }
bool cClass::CheckIfElementSimple(int, void *, unsigned int) { return false; }
bool cClass::CheckIfElementInvisible(int, void *, unsigned int) { return false; }
bool cClass::GetClassPresentationMask(cStr &, void *, void *, const char *, unsigned int) { return false; }

bool cOneClassMemberInfo::Save(cXml *) { return false; }
bool cOneClassMemberInfo::Load(cXml *, cErrorPager *) { return false; }

} // namespace comms
