// Reads one terminal through zkteco-js and prints what that client sees:
// first line "serial=<text>", then one line per punch
// "employee,yyyy-mm-dd hh:mm:ss,verification,entry-exit" (no work code: the
// library does not decode it). Usage: node read.js IP [PORT]
'use strict';
process.env.TZ = 'UTC';  // the library builds local dates; keep them as the terminal's wall clock
const Zkteco = require('zkteco-js');

const two = (n) => String(n).padStart(2, '0');
const stamp = (text) => {
    const d = new Date(text);
    return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())} ` +
        `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
};

async function main() {
    const [ip, port = '4370'] = process.argv.slice(2);
    const device = new Zkteco(ip, Number(port), 10000, 0);
    await device.createSocket();
    try {
        const serial = await device.getSerialNumber();
        const { data } = await device.getAttendances();
        const lines = [`serial=${serial}`];
        for (const r of data) lines.push(`${r.user_id},${stamp(r.record_time)},${r.type},${r.state}`);
        return lines.join('\n') + '\n';
    } finally {
        await device.disconnect();
    }
}

// The library's own chatter goes to stderr, so that stdout holds only the result.
console.log = (...args) => console.error(...args);

main().then((text) => process.stdout.write(text, () => process.exit(0)), (err) => {
    process.stderr.write(`zkcheck: ${err && err.message ? err.message : err}\n`);
    process.exit(1);
});
