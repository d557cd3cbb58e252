// The MCP client of the tests: the official SDK's Streamable HTTP client with the exchange's
// management token, or with `anahtar` (an agent's own key).
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

export async function mcpBagla(santral, anahtar = santral.jeton) {
  const istemci = new Client({ name: 'kvx-deneme', version: '1.0.0' });
  await istemci.connect(new StreamableHTTPClientTransport(new URL(`${santral.adres}/mcp`), {
    requestInit: { headers: { Authorization: `Bearer ${anahtar}` } },
  }));
  return istemci;
}
