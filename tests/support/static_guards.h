#pragma once
// The guard variables of a loaded library, read from its symbol table: one for each function-local static (and each
// once-made object of a template) whose making runs code. Its first byte tells whether the object is made; while a
// thread makes it, the C++ runtime marks the guard pending (the bit 0x100 of its first word, x86-64 Linux), and any
// other thread that reaches the object waits in __cxa_guard_acquire until the making ends: in a forked child, for
// ever, when the making thread was another one of its parent. Also the name of the function at an address (the
// library's symbols are hidden, so the loader cannot tell it).

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace forked
{

struct StaticGuard
{
    std::string name; // demangled: "guard variable for <the object>"
    const int* word = nullptr;

    bool made() const { return (__atomic_load_n(word, __ATOMIC_ACQUIRE) & 0xff) != 0; }
    bool beingMade() const { return (__atomic_load_n(word, __ATOMIC_ACQUIRE) & 0x100) != 0; }
};

// Calls visit(name, address, size) for each symbol library (a dlopen handle) defines in its symbol table (none when
// its file or symbol table cannot be read); the name as it is stored (mangled), the address where it is loaded.
template <typename Visit>
void forEachDefinedSymbol(void* library, Visit visit)
{
    link_map* map = nullptr;
    if (!library || ::dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name)
        return;
    const int fd = ::open(map->l_name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat info{};
    void* mapped = ::fstat(fd, &info) == 0 ? ::mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ,
                                                    MAP_PRIVATE, fd, 0)
                                           : MAP_FAILED;
    ::close(fd);
    if (mapped == MAP_FAILED)
        return;
    const auto* file = static_cast<const unsigned char*>(mapped);
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(file);
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(file + header->e_shoff);
    for (int s = 0; s < header->e_shnum; ++s)
    {
        if (sections[s].sh_type != SHT_SYMTAB)
            continue;
        const auto* symbols = reinterpret_cast<const Elf64_Sym*>(file + sections[s].sh_offset);
        const auto* names = reinterpret_cast<const char*>(file + sections[sections[s].sh_link].sh_offset);
        const size_t count = sections[s].sh_size / sizeof(Elf64_Sym);
        for (size_t i = 0; i < count; ++i)
            if (symbols[i].st_shndx != SHN_UNDEF && symbols[i].st_value != 0)
                visit(names + symbols[i].st_name, map->l_addr + symbols[i].st_value, symbols[i].st_size);
    }
    ::munmap(mapped, static_cast<size_t>(info.st_size));
}

inline std::string demangled(const char* name)
{
    int status = -1;
    char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string text = status == 0 && readable ? readable : name;
    std::free(readable);
    return text;
}

// The guards of library (a dlopen handle), or none when its file or symbol table cannot be read.
inline std::vector<StaticGuard> staticGuardsOf(void* library)
{
    std::vector<StaticGuard> guards;
    forEachDefinedSymbol(library, [&guards](const char* name, uintptr_t address, size_t) {
        if (std::strncmp(name, "_ZGV", 4) == 0)
            guards.push_back(StaticGuard{demangled(name), reinterpret_cast<const int*>(address)});
    });
    return guards;
}

// The name of the function of library that holds address (demangled), or "" when none does.
inline std::string functionAt(void* library, const void* address)
{
    std::string found;
    const auto at = reinterpret_cast<uintptr_t>(address);
    forEachDefinedSymbol(library, [&](const char* name, uintptr_t start, size_t size) {
        if (found.empty() && at >= start && at < start + (size ? size : 1))
            found = demangled(name);
    });
    return found;
}

} // namespace forked
