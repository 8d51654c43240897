<?php
// Answers the launcher's batch request: a POST whose field "files" holds a bzip2-compressed list
// of object names joined by "*". The reply holds the named objects back to back, in list order.
// A name whose object cannot be served is answered with "Missing <name>", and the reply ends.
// A name the list repeats is served once; a reply ends before an object that would take it past
// MAX_REPLY_BYTES, or after MAX_REPLY_OBJECTS objects (a launcher's batch stays far below both).
//
// Only regular files inside OBJECT_ROOT whose names end in ".bz2" are ever sent.

declare(strict_types=1);

// The web root whose objects may be served: the folder this script stands in.
const OBJECT_ROOT = __DIR__;
// A list that decompresses past this is refused (about 16 MiB of names).
const MAX_LIST_BYTES = 16 * 1024 * 1024;
// The most one reply carries. A launcher asks for at most about 28 MiB in one batch.
const MAX_REPLY_BYTES = 64 * 1024 * 1024;
// The most objects one reply carries; the names served are remembered, and this bounds them.
// A launcher's batch names at most about 45,000.
const MAX_REPLY_OBJECTS = 100000;
// Objects travel in blocks of this size; small writes would halve the throughput.
const BLOCK_BYTES = 65536;

function refuse(string $reason): never
{
    http_response_code(400);
    header('Content-Type: text/plain; charset=utf-8');
    echo $reason, "\n";
    exit;
}

// The list as a stream that decompresses as it is read, or null when the field is no bzip2 data.
function open_list(string $compressed)
{
    $stream = fopen('php://temp', 'w+b');
    fwrite($stream, $compressed);
    rewind($stream);
    if (@stream_filter_append($stream, 'bzip2.decompress', STREAM_FILTER_READ) === false) {
        fclose($stream);
        return null;
    }
    return $stream;
}

// True when the field holds a bzip2-compressed list of 1 to MAX_LIST_BYTES bytes. Reads it
// through once, keeping nothing but a count.
function list_is_valid(string $compressed): bool
{
    $stream = open_list($compressed);
    if ($stream === null) {
        return false;
    }
    $size = 0;
    while (!feof($stream)) {
        $block = @fread($stream, BLOCK_BYTES);
        if ($block === false) {
            fclose($stream);
            return false;
        }
        $size += strlen($block);
        if ($size > MAX_LIST_BYTES) {
            fclose($stream);
            return false;
        }
    }
    fclose($stream);
    return $size > 0;
}

// The names of a valid list, one at a time and in order. Memory stays at one block and one
// name, whatever the number of names.
function names(string $compressed): Generator
{
    $stream = open_list($compressed);
    $pending = '';
    while (!feof($stream)) {
        $block = @fread($stream, BLOCK_BYTES);
        if ($block === false) {
            break;
        }
        $buffer = $pending . $block;
        $start = 0;
        while (($star = strpos($buffer, '*', $start)) !== false) {
            yield substr($buffer, $start, $star - $start);
            $start = $star + 1;
        }
        $pending = substr($buffer, $start);
    }
    fclose($stream);
    yield $pending;
}

// The object's full path when `name` may be served, null otherwise.
function object_path(string $name, string $root): ?string
{
    if ($name === '' || str_contains($name, "\0") || !str_ends_with($name, '.bz2')) {
        return null;
    }
    $relative = str_replace('\\', '/', $name);
    if ($relative[0] === '/' || preg_match('/^[A-Za-z]:/', $relative)) {
        return null;
    }
    if (in_array('..', explode('/', $relative), true)) {
        return null;
    }
    $path = realpath($root . '/' . $relative);
    if ($path === false || !str_starts_with($path, $root . '/') || !is_file($path)) {
        return null;
    }
    return $path;
}

function send_object(string $path): bool
{
    $file = @fopen($path, 'rb');
    if ($file === false) {
        return false;
    }
    while (!feof($file)) {
        $block = fread($file, BLOCK_BYTES);
        if ($block === false) {
            break;
        }
        echo $block;
    }
    fclose($file);
    return true;
}

if (($_SERVER['REQUEST_METHOD'] ?? '') !== 'POST' || !isset($_POST['files'])
    || !is_string($_POST['files'])) {
    refuse('expected a POST with the form field "files"');
}
if (!list_is_valid($_POST['files'])) {
    refuse('the field "files" is no bzip2-compressed list of at most ' . MAX_LIST_BYTES . ' bytes');
}
$root = realpath(OBJECT_ROOT);
if ($root === false) {
    http_response_code(500);
    exit;
}

header('Content-Type: application/octet-stream');
ob_start(null, BLOCK_BYTES);
$served = [];
$sent = 0;
foreach (names($_POST['files']) as $name) {
    if (isset($served[$name])) {
        continue;
    }
    if (count($served) === MAX_REPLY_OBJECTS) {
        break;
    }
    $served[$name] = true;
    $path = object_path($name, $root);
    $size = $path === null ? false : @filesize($path);
    if ($size !== false && $sent + $size > MAX_REPLY_BYTES) {
        break;
    }
    if ($size === false || !send_object($path)) {
        echo 'Missing ', $name;
        break;
    }
    $sent += $size;
}
ob_end_flush();
