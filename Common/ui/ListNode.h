// One node of a list's row tree: its data, its row and its child nodes (owned).
#pragma once
#include "UIlib.h"

#include <vector>

struct stListNodeData {
    int type = 0;             // SourceType of the row's item
    bool shown = false;
    bool rowFlag = false;
    bool reserved1 = false;
    bool expanded = false;    // the children's rows are visible
    bool rootFlag = false;
    bool playing = false;
    bool reserved2 = false;
    bool muted = false;
    bool polled = false;
    int level = 0;            // -1 for the root
    int volume = 0;
    int lastValue = 0;        // the last play position a poll saw
    int stallCount = 0;       // polls without a position change
    // Since when the media has not been active, kept apart from the position so a
    // position is never read as a tick count.
    bool inactiveTimed = false;
    DWORD inactiveSince = 0;
    DuiLib::CDuiString spare;
    DuiLib::CDuiString name;
    DuiLib::CControlUI* row = nullptr;
};

class CListNode {
public:
    CListNode() = default;
    ~CListNode() { Clear(); }
    CListNode(const CListNode&) = delete;
    CListNode& operator=(const CListNode&) = delete;

    void SetParent(CListNode* parent) { m_pParent = parent; }
    CListNode* GetParent() const { return m_pParent; }
    int GetChildCount() const { return (int)m_children.size(); }
    CListNode* GetChild(int index) const;
    bool HasChildren() const { return GetChildCount() > 0; }
    // Below 0 or past the end: appended.
    void InsertChild(CListNode* node, int index);
    // Drops the pointer; the node is not deleted.
    void RemoveChild(CListNode* node);
    bool MoveChild(int to, int from);
    void Clear();
    stListNodeData& GetData() { return m_data; }

private:
    std::vector<CListNode*> m_children;
    CListNode* m_pParent = nullptr;
    stListNodeData m_data;
};
