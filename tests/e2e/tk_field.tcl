# A Tk entry for the dictation walk: it holds the text given (base64), with the caret at its end,
# and says "ready" once it has the keyboard focus. On standard input, "value" answers
# "value <base64 of the entry's text>"; "text <base64>" makes that the entry's text, the caret at
# its end, and answers "set"; "select <from> <to>" selects those characters, the caret at the end
# of the selection, and answers "selected"; "quit" (or the end of the input) ends it.
#
#   wish tk_field.tcl <base64 text>
wm title . "Tk field"
wm geometry . 460x70+60+420
entry .e -width 40
pack .e -fill x -padx 10 -pady 20
.e insert 0 [encoding convertfrom utf-8 [binary decode base64 [lindex $argv 0]]]
.e icursor end
focus .e
set told 0
bind .e <FocusIn> {
    if {!$told} {
        set told 1
        puts ready
        flush stdout
    }
}
proc answer {} {
    if {[gets stdin line] < 0} {
        if {[eof stdin]} exit
        return
    }
    switch -- $line {
        value {puts "value [binary encode base64 [encoding convertto utf-8 [.e get]]]"}
        quit exit
        default {
            if {[regexp {^text ([A-Za-z0-9+/=]*)$} $line -> encoded]} {
                .e delete 0 end
                .e insert 0 [encoding convertfrom utf-8 [binary decode base64 $encoded]]
                .e icursor end
                puts set
            } elseif {[regexp {^select ([0-9]+) ([0-9]+)$} $line -> from to]} {
                .e selection range $from $to
                .e icursor $to
                puts selected
            } else {
                puts "unknown $line"
            }
        }
    }
    flush stdout
}
fconfigure stdin -blocking 0
fileevent stdin readable answer
