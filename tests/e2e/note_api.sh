# Notes written and read through the backend's REST API, as another device of the account would:
# the walk's own requests, with the seeded account's $token at $api.

# create_note <title>: prints the new note's id.
create_note() {
  curl -sf -X POST -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
    -d "{\"title\":\"$1\"}" "$api/workspace/notes" | json_text id
}
# set_body <id> < body: stores the body read from standard input.
set_body() {
  python3 -c 'import json,sys; print(json.dumps({"body": sys.stdin.read()}))' |
    curl -sf -X PATCH -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
      --data-binary @- "$api/workspace/notes/$1" >/dev/null
}
# other_device <id> <body>: another device stores this body over the note's current version.
other_device() {
  python3 -c 'import json,sys; print(json.dumps({"body": sys.argv[1], "expectedVersion": int(sys.argv[2])}))' \
    "$2" "$(version_of "$1")" |
    curl -sf -X PATCH -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
      --data-binary @- "$api/workspace/notes/$1" >/dev/null
}
# note_field <id> <field>: prints the stored note's field, as it is.
note_field() {
  curl -sf -H "Authorization: Bearer $token" "$api/workspace/notes/$1" |
    python3 -c 'import json,sys; sys.stdout.write(str(json.load(sys.stdin)[sys.argv[1]]))' "$2"
}
body_of() { note_field "$1" body; }
title_of() { note_field "$1" title; }
version_of() { note_field "$1" version; echo; }
