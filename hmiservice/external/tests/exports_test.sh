#!/usr/bin/env bash
# The shared library exports the session interface, its factory and the log statement instances, and nothing of
# its layers: what it shows, demangled and without duplicates, is exactly the list below.
#   exports_test.sh <libZVHMIService.so>
set -euo pipefail

expected=$(sort <<'LIST'
Varnix::PF::External::ISessionExternal::~ISessionExternal()
Varnix::PF::External::SessionExternalService::CreateSessionExternal()
Varnix::PF::External::SessionExternalService::DestroySessionExternal(Varnix::PF::External::ISessionExternal*&)
Varnix::PF::External::SessionExternalService::operator=(Varnix::PF::External::SessionExternalService&&)
Varnix::PF::External::SessionExternalService::operator=(Varnix::PF::External::SessionExternalService const&)
typeinfo for Varnix::PF::External::ISessionExternal
typeinfo name for Varnix::PF::External::ISessionExternal
vtable for Varnix::PF::External::ISessionExternal
void PF::Utils::LOG::WriteLog<char [1]>(char const*, char const (&) [1], unsigned char, char const*, unsigned int, unsigned int, unsigned long, std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >)
void PF::Utils::LOG::WriteLog<long>(char const*, long const&, unsigned char, char const*, unsigned int, unsigned int, unsigned long, std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >)
void PF::Utils::LOG::WriteLog<std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> > >(char const*, std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> > const&, unsigned char, char const*, unsigned int, unsigned int, unsigned long, std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >)
void PF::Utils::LOG::WriteLog<unsigned int>(char const*, unsigned int const&, unsigned char, char const*, unsigned int, unsigned int, unsigned long, std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >)
LIST
)
actual=$(nm -DC --defined-only "$1" | cut -d' ' -f3- | sort -u)
if [[ "$actual" != "$expected" ]]; then
  echo "exports differ from the session interface (< expected, > exported):"
  diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi
