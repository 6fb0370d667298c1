"""How the nested types nest: no cycle, and no record deeper than a reader on a device affords.

Both walks visit each type and each parameter once, iteratively, so that neither the size of a
schema nor the depth of its nesting costs more than linear time or any of Python's stack.
"""

from typing import Dict, List, Optional

from .model import Struct

# The deepest record a schema may declare, in levels of JSON objects and arrays: the parameter
# list is the first, a nested value adds one, an array one more. Readers of the record recurse
# once per level (jsoncpp's takes about 370 bytes of stack a level): 16 levels stay within 6 KiB
# of stack, which a device's smallest thread stacks afford.
NESTING_MAX = 16


def _edges(types: List[Struct]) -> Dict[str, List[str]]:
    """Each type's nested types; a type refused for another problem is left out."""
    known = {t.name for t in types}
    return {t.name: [p.base for p in t.params if p.is_nested and p.base in known] for t in types}


def _components(types: List[Struct], edges: Dict[str, List[str]]) -> List[List[str]]:
    """The strongly connected components of the types (Tarjan's algorithm, without recursion)."""
    index: Dict[str, int] = {}
    low: Dict[str, int] = {}
    stack: List[str] = []
    on_stack = set()
    found: List[List[str]] = []
    for root in (t.name for t in types):
        if root in index:
            continue
        work = [(root, iter(edges[root]))]
        index[root] = low[root] = len(index)
        stack.append(root)
        on_stack.add(root)
        while work:
            node, successors = work[-1]
            advanced = False
            for successor in successors:
                if successor not in index:
                    index[successor] = low[successor] = len(index)
                    stack.append(successor)
                    on_stack.add(successor)
                    work.append((successor, iter(edges[successor])))
                    advanced = True
                    break
                if successor in on_stack:
                    low[node] = min(low[node], index[successor])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                found.append(component)
    return found


def _shortest_cycle(start: str, members: set, edges: Dict[str, List[str]]) -> List[str]:
    """start -> ... -> start, as short as the component allows (breadth first)."""
    previous: Dict[str, Optional[str]] = {}
    frontier = [start]
    while frontier:
        following = []
        for node in frontier:
            for successor in edges[node]:
                if successor not in members:
                    continue
                if successor == start:
                    path = [node]
                    while previous.get(path[-1]) is not None:
                        path.append(previous[path[-1]])
                    return [start] + path[::-1][1:] + [start]
                if successor not in previous:
                    previous[successor] = node
                    following.append(successor)
        frontier = following
    return [start, start]


def check_cycles(problems, types: List[Struct]) -> set:
    """Reports one cycle of each group of types that nest each other, at the group's first
    declared type; returns the names of every type in a cycle."""
    edges = _edges(types)
    position = {t.name: i for i, t in enumerate(types)}
    cyclic = set()
    cycles = []
    for component in _components(types, edges):
        members = set(component)
        if len(component) == 1 and component[0] not in edges[component[0]]:
            continue
        cyclic |= members
        start = min(component, key=position.get)
        cycles.append((position[start], _shortest_cycle(start, members, edges)))
    for _, cycle in sorted(cycles):
        problems.add(f"type {cycle[0]}", "nesting cycle " + " -> ".join(cycle))
    return cyclic


def _levels(param, nested_levels: Dict[str, int]) -> int:
    """The levels a parameter adds below its struct's own."""
    inner = nested_levels[param.base] if param.is_nested else 0
    return inner + (1 if param.is_array else 0)


def check_depth(problems, types: List[Struct], events: List[Struct], cyclic: set) -> None:
    """Reports each type or event that nests deeper than NESTING_MAX while the types it holds do
    not: the one place where the limit is crossed."""
    by_name = {t.name: t for t in types}
    # Types in a cycle, or refused for another problem, have no depth to tell.
    cyclic = set(cyclic) | {
        p.base for s in types + events for p in s.params if p.is_nested and p.base not in by_name
    }
    levels: Dict[str, int] = {}
    for root in (t.name for t in types):
        if root in levels or root in cyclic:
            continue
        work = [root]
        while work:  # post-order: a type's level once its nested types have theirs
            name = work[-1]
            pending = list(
                dict.fromkeys(
                    p.base
                    for p in by_name[name].params
                    if p.is_nested and p.base not in levels and p.base not in cyclic
                )
            )
            if pending:
                work += pending
                continue
            work.pop()
            if name in levels:
                continue
            if any(p.is_nested and p.base in cyclic for p in by_name[name].params):
                cyclic.add(name)  # holds a cycle: already reported, and no depth
                continue
            levels[name] = 1 + max((_levels(p, levels) for p in by_name[name].params), default=0)

    for kind, structs in (("type", types), ("event", events)):
        for struct in structs:
            nested = [p for p in struct.params if p.is_nested]
            if any(p.base in cyclic for p in nested):
                continue
            depth = levels[struct.name] if kind == "type" else (
                1 + max((_levels(p, levels) for p in struct.params), default=0)
            )
            if depth > NESTING_MAX and all(levels[p.base] <= NESTING_MAX for p in nested):
                problems.add(
                    f"{kind} {struct.name}", f"nests {depth} levels deep, more than {NESTING_MAX}"
                )
