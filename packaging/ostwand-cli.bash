# bash completion for ostwand-cli                          -*- shell-script -*-
# SPDX-License-Identifier: GPL-3.0-or-later
# The commands and their options are filled in from the job catalog at build
# time (packaging/CatalogDocs.cpp).

_ostwand_cli()
{
    local cur prev words cword
    _init_completion || return

    local options="--board --preset --set --range --nor-size --nor-chips --method
        --board-timeout --no-lock --json --quiet --verbose --version --help"

    case $prev in
        --board)
            COMPREPLY=($(compgen -W "usb usb:all simulator socket:" -- "$cur"))
            return ;;
        --method)
            COMPREPLY=($(compgen -W "buffered word double" -- "$cur"))
            return ;;
        --preset)
            local IFS=$'\n'
            COMPREPLY=($(compgen -W "$(ostwand-cli presets 2>/dev/null | sed -n 's/^[a-z]*: //p')" -- "$cur"))
            return ;;
        --ecc)
            COMPREPLY=($(compgen -W "hamming" -- "$cur"))
            return ;;
        --set | --range | --nor-size | --nor-chips | --board-timeout | --reads)
            return ;;
        --map)
            _filedir png
            return ;;
    esac

    # The command's words so far, options and their values left out.
    local i command=() after_dashes=
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --) after_dashes=1 ;;
            --board | --preset | --set | --range | --nor-size | --nor-chips | --method | --board-timeout | --map | --reads | --ecc)
                [[ -z $after_dashes ]] && ((i++)) ;;
            --*) [[ -z $after_dashes ]] || command+=("${words[i]}") ;;
            *) command+=("${words[i]}") ;;
        esac
    done
    [[ ${command[0]} == help ]] && command=("${command[@]:1}")

    if [[ $cur == -* && -z $after_dashes ]]; then
        # Every command's options, and those of the command given.
        local own=
        case "${command[*]}" in
@COMMAND_OPTIONS@
        esac
        COMPREPLY=($(compgen -W "$options $own" -- "$cur"))
        return
    fi
    case ${#command[@]} in
        0)
            COMPREPLY=($(compgen -W "@TOP_WORDS@" -- "$cur")) ;;
        1)
            case ${command[0]} in
@GROUP_WORDS@
                @FIRST_WORD_FILES@) _filedir ;;
            esac ;;
        *)
            case "${command[0]} ${command[1]}" in
                @FILE_COMMANDS@) _filedir ;;
            esac ;;
    esac
} &&
    complete -F _ostwand_cli ostwand-cli
