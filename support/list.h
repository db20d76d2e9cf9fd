// The program's doubly linked list with a built-in cursor. It owns its nodes, never the elements
// they point at: the target list holds the argument strings themselves.
#pragma once

#include <cstddef>

template <typename T> struct Node {
  T data;
  Node *next = nullptr;
  Node *prev = nullptr;
};

template <typename T> struct List {
  Node<T> *head = nullptr;
  Node<T> *tail = nullptr;
  Node<T> *cursor = nullptr; ///< null before the first step of an iteration and after the last
  // A shell expands "mervik /s *" into as many targets as a directory holds, so the count is as
  // wide as memory: a narrower one would wrap and silently skip files.
  std::size_t count = 0;

  List() = default;
  List(const List &) = delete;
  List &operator=(const List &) = delete;
  ~List() { clear(); }

  /// Adds the element at the tail and makes it the cursor.
  void append(T element) {
    Node<T> *node = new Node<T>{element, nullptr, tail};
    if (tail != nullptr)
      tail->next = node;
    else
      head = node;
    tail = node;
    cursor = node;
    ++count;
  }

  Node<T> *first() {
    cursor = head;
    return cursor;
  }

  /// Steps the cursor; from null it starts again at the head. Null after the last node.
  Node<T> *next() {
    cursor = cursor != nullptr ? cursor->next : head;
    return cursor;
  }

  /// Unlinks and frees the node; a removed cursor moves to its prev, or to its next at the head.
  void remove(Node<T> *node) {
    if (node->prev != nullptr)
      node->prev->next = node->next;
    else
      head = node->next;
    if (node->next != nullptr)
      node->next->prev = node->prev;
    else
      tail = node->prev;
    if (cursor == node)
      cursor = node->prev != nullptr ? node->prev : node->next;
    delete node;
    --count;
  }

  void clear() {
    while (head != nullptr)
      remove(head);
  }
};
