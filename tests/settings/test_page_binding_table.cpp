// The bindings table: every field it names is a field of its record at that offset and
// width, and every bound control is bound once.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "records/ap_inistate_layout.h"
#include "settings/page_binding_table.h"

using namespace settings;

TEST(PageBindingTable, FieldsMatchTheRecordLayout) {
    int plain = 0;
    std::set<std::string_view> names;
    for (const auto& row : PageBindings()) {
        if (row.kind == PageKind::Telling)
            continue;
        ++plain;
        EXPECT_TRUE(names.insert(row.objectName).second) << row.objectName;
        EXPECT_GT(row.ref.width, 0u) << row.objectName;
        if (row.ref.record != PageRecord::INIState)
            continue;
        const APINIStateField* field = nullptr;
        for (const auto& f : kAPINIStateLayout)
            if (f.name == row.ref.field)
                field = &f;
        ASSERT_NE(field, nullptr) << row.objectName << " -> " << row.ref.field;
        EXPECT_GE(row.ref.offset, field->offset) << row.objectName;
        EXPECT_LE(row.ref.offset + row.ref.width, field->offset + field->size) << row.objectName;
        if (row.ref.width != 1 || field->size == 1) {
            EXPECT_EQ(row.ref.width, field->size) << row.objectName;
        }
    }
    EXPECT_EQ(plain, 249); // the mechanical rows of the pages
}

TEST(PageBindingTable, MapBoxesAddressTheirElements) {
    const PageBinding* ce7 = FindPageBinding("CEMAP7_CB");
    ASSERT_NE(ce7, nullptr);
    EXPECT_EQ(ce7->ref.offset, offsetof(AP_INIState_T, bCEMP_CB) + 7);
    EXPECT_EQ(ce7->ref.width, 1u);
    EXPECT_EQ(FindPageBinding("NoSuchControl"), nullptr);
}
