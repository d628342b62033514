#include "ListNode.h"

#include <algorithm>

CListNode* CListNode::GetChild(int index) const
{
    return index >= 0 && index < GetChildCount() ? m_children[(size_t)index] : nullptr;
}

void CListNode::InsertChild(CListNode* node, int index)
{
    if (!node) return;
    node->SetParent(this);
    if (index < 0 || index > GetChildCount()) index = GetChildCount();
    m_children.insert(m_children.begin() + index, node);
}

void CListNode::RemoveChild(CListNode* node)
{
    auto it = std::find(m_children.begin(), m_children.end(), node);
    if (it != m_children.end()) m_children.erase(it);
}

bool CListNode::MoveChild(int to, int from)
{
    if (!HasChildren() || to > GetChildCount() || from >= GetChildCount() || to < 0 || from < 0) return false;
    CListNode* node = m_children[(size_t)from];
    m_children.insert(m_children.begin() + to, node);
    m_children.erase(m_children.begin() + (to <= from ? from + 1 : from));
    return true;
}

void CListNode::Clear()
{
    for (CListNode* child : m_children) delete child;
    m_children.clear();
}
