// The program's built-in resources and their templates (internal).
//
// The files in resources/ are built into the program (see embed_resources
// in CMakeLists.txt): one file per resource, named <type>_<id>.<ext>. Menus,
// accelerator tables and dialogs are written in a resource-script notation
// and parsed here into templates; icons are image files.
#pragma once

#include "platform/win/menus.h"
#include "platform/win/win_types.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace rbwin {

enum class ResourceType { Icon, Menu, Accelerators, Dialog };

struct ResourceData {
    ResourceType type;
    int id;
    const unsigned char* data;
    size_t size;
    const char* fileName;
};

// The built-in resource of that type and id, or null.
const ResourceData* FindResource(ResourceType type, int id);

struct MenuTemplateItem {
    std::string text;
    UINT id = 0;
    bool separator = false;
    bool popup = false;
    bool grayed = false;
    std::vector<MenuTemplateItem> children;
};

struct DialogControlTemplate {
    std::string className; // "BUTTON", "STATIC" or "COMBOBOX"
    std::string text;
    int id = -1;
    DWORD style = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
};

struct DialogTemplate {
    DWORD style = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    std::string caption;
    int fontPoints = 8;
    std::string fontFace = "MS Shell Dlg";
    std::vector<DialogControlTemplate> controls;
};

// Each parser reads the text of one resource; on failure it returns false
// and sets `error` to "<name>(<line>): <problem>".
bool ParseMenuTemplate(std::string_view text, const char* name, MenuTemplateItem* menu,
                       std::string* error);
bool ParseAcceleratorTemplate(std::string_view text, const char* name, std::vector<ACCEL>* table,
                              std::string* error);
bool ParseDialogTemplate(std::string_view text, const char* name, DialogTemplate* dialog,
                         std::string* error);

// Loads and parses a built-in resource by id; reports failures on standard
// error.
bool LoadMenuTemplate(int id, MenuTemplateItem* menu);
bool LoadAcceleratorTemplate(int id, std::vector<ACCEL>* table);
bool LoadDialogTemplate(int id, DialogTemplate* dialog);

} // namespace rbwin
