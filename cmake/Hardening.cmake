# Programs are linked with full RELRO and immediate binding: the relocation tables and the
# GOT are read-only once the program has started, so a stray write cannot redirect a call.
add_link_options(LINKER:-z,relro LINKER:-z,now)
