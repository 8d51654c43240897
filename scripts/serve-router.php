<?php
// Routes PHP's built-in server (scripts/serve, and the tests) to the publication that the web
// root shows at the moment of each request. The web root is a link that every publication
// replaces, and the built-in server would follow it only once, when it starts.
//
//   ORVALIS_WEB_ROOT=OUT_DIR php -S 127.0.0.1:8080 scripts/serve-router.php

declare(strict_types=1);

// The server logs no request that a router answers: each is logged here, as it would be.
register_shutdown_function(static function (): void {
    file_put_contents('php://stderr', sprintf(
        "[%s] %s:%s [%d]: %s %s\n",
        date('D M j H:i:s Y'),
        $_SERVER['REMOTE_ADDR'] ?? '',
        $_SERVER['REMOTE_PORT'] ?? '',
        http_response_code(),
        $_SERVER['REQUEST_METHOD'] ?? '',
        $_SERVER['REQUEST_URI'] ?? ''
    ));
});

// PHP keeps what links resolved to for a while: the web root's link is read afresh.
clearstatcache(true);
$root = realpath((string) getenv('ORVALIS_WEB_ROOT'));
if ($root === false) {
    http_response_code(503);
    return true;
}
$path = rawurldecode((string) parse_url($_SERVER['REQUEST_URI'] ?? '/', PHP_URL_PATH));
if ($path === '/download.php') {
    require $root . '/download.php';
    return true;
}
// Files of the publication only: no other script, not its record, nothing still being written.
$file = realpath($root . $path);
if ($file === false || !str_starts_with($file, $root . '/') || !is_file($file)
    || preg_match('/(\.php|\/\.orvalis-publish|\.publishing)$/', $file)) {
    http_response_code(404);
    return true;
}
header('Content-Type: ' . (str_ends_with($file, '.xml') ? 'text/xml' : 'application/octet-stream'));
header('Accept-Ranges: bytes');
$size = filesize($file);
// What lies under o/ is named by its digest and never changes: any cache may keep it for ever.
// Everything else (the list, its signature, the tree named by list paths) changes in place with
// each publication: a cache may keep it but must ask each time, and an unchanged answer is a
// short 304.
$modified = filemtime($file);
$etag = sprintf('"%x-%x-%x"', fileinode($file), $size, $modified);
if (str_starts_with($path, '/o/')) {
    header('Cache-Control: public, max-age=31536000, immutable');
} else {
    header('Cache-Control: max-age=0, must-revalidate');
}
header('ETag: ' . $etag);
header('Last-Modified: ' . gmdate('D, d M Y H:i:s', $modified) . ' GMT');
$ifNoneMatch = (string) ($_SERVER['HTTP_IF_NONE_MATCH'] ?? '');
$ifModifiedSince = (string) ($_SERVER['HTTP_IF_MODIFIED_SINCE'] ?? '');
$since = $ifModifiedSince === '' ? false : strtotime($ifModifiedSince);
if ($ifNoneMatch !== '' ? in_array($etag, array_map('trim', explode(',', $ifNoneMatch)), true)
        : ($since !== false && $modified <= $since)) {
    http_response_code(304);
    return true;
}
// One range ("bytes=FIRST-LAST", "bytes=FIRST-" or "bytes=-SUFFIX"), as launchers ask for the
// parts of a large file they lack; several ranges get the whole file.
$range = (string) ($_SERVER['HTTP_RANGE'] ?? '');
if (preg_match('/^bytes=(\d*)-(\d*)$/', $range, $m) && ($m[1] !== '' || $m[2] !== '')) {
    if ($m[1] === '') {
        $first = max(0, $size - (int) $m[2]);
        $last = $size - 1;
    } else {
        $first = (int) $m[1];
        $last = $m[2] === '' ? $size - 1 : min((int) $m[2], $size - 1);
    }
    if ($first >= $size || $first > $last) {
        http_response_code(416);
        header('Content-Range: bytes */' . $size);
        return true;
    }
    http_response_code(206);
    header("Content-Range: bytes $first-$last/$size");
    header('Content-Length: ' . ($last - $first + 1));
    $in = fopen($file, 'rb');
    fseek($in, $first);
    for ($left = $last - $first + 1; $left > 0 && !feof($in); $left -= strlen($piece)) {
        $piece = (string) fread($in, min($left, 1 << 20));
        echo $piece;
    }
    fclose($in);
    return true;
}
header('Content-Length: ' . $size);
readfile($file);
return true;
