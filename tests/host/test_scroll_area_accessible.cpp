// A scroll area's accessible face: a child asked for by an index counted before the scroll bars
// came or went is none, never a read past the list; text and item views keep their own faces.
#include "scroll_area_accessible.h"

#include <QAccessible>
#include <QLabel>
#include <QListView>
#include <QScrollArea>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace tamvo {
namespace test_scroll_area_accessible {

TEST(ScrollAreaAccessible, AnIndexOutOfRangeAnswersNothing) {
    ScrollAreaAccessible::install();
    ScrollAreaAccessible::install();  // once is enough; again changes nothing
    QScrollArea area;
    area.setWidget(new QLabel(QStringLiteral("Content")));
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area.resize(200, 100);
    area.show();

    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&area);
    ASSERT_NE(face, nullptr);
    EXPECT_NE(dynamic_cast<ScrollAreaAccessible*>(face), nullptr);
    const int counted = face->childCount();
    ASSERT_GT(counted, 0);
    for (int i = 0; i < counted; ++i) EXPECT_NE(face->child(i), nullptr) << i;
    // The content stays reachable: the viewport is among the children.
    bool viewport = false;
    for (int i = 0; i < counted; ++i) viewport = viewport || face->child(i)->object() == area.viewport();
    EXPECT_TRUE(viewport);

    // The scroll bar goes away between the count and the read.
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (const int index : {counted - 1, counted, counted + 5, -1}) {
        if (index >= 0 && index < face->childCount()) continue;
        EXPECT_EQ(face->child(index), nullptr) << index;
    }
}

TEST(ScrollAreaAccessible, TextAndItemViewsKeepTheirOwnFaces) {
    ScrollAreaAccessible::install();
    QTextEdit text;
    QAccessibleInterface* textFace = QAccessible::queryAccessibleInterface(&text);
    ASSERT_NE(textFace, nullptr);
    EXPECT_EQ(dynamic_cast<ScrollAreaAccessible*>(textFace), nullptr);
    EXPECT_NE(textFace->textInterface(), nullptr);
    EXPECT_NE(textFace->editableTextInterface(), nullptr);

    QListView list;
    QAccessibleInterface* listFace = QAccessible::queryAccessibleInterface(&list);
    ASSERT_NE(listFace, nullptr);
    EXPECT_EQ(dynamic_cast<ScrollAreaAccessible*>(listFace), nullptr);
    EXPECT_EQ(listFace->role(), QAccessible::List);
}

}  // namespace test_scroll_area_accessible
}  // namespace tamvo
